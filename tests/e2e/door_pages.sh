#!/usr/bin/env bash
# pages.log has one line per page, written as the page ends, however it
# ends: answered by the sysop's key, unanswered, cut short by the caller's
# hang-up or the caller's time limit, ended by a signal to the launcher, the
# door killed outright while paging (the launcher writes the line from what
# the door told it), and the launcher killed outright while paging (the
# door holds the node's lock until it has ended as at a hang-up; the next
# launcher of the node logs the page), and a page the log could not take
# (a file size limit) kept for the next start.
source "$(dirname "$0")/door_lib.bash"

TAB=$'\t'
STATE=$WORK/state
LOG=$STATE/pages.log
JOURNAL=$STATE/node1/page-report
door32_sys "$WORK/door32.sys" 1
door32_sys "$WORK/short.sys" 1 1  # one minute left

# last_line_is HOW REASON [TIME]: the log's last line is that page's.
last_line_is() {
  local line when='2026-01-01 12:00:[0-9]{2}'
  [ $# -lt 3 ] || when=$3
  line=$(tail -n 1 "$LOG")
  [[ "$line" =~ ^$when\ node\ 1\ JDoe"$TAB$1$TAB$2"$ ]] ||
    fail "$1: the page's line is '$line'"
}

# On the virtual clock: how each page ended, one launcher run each.
# NAME|CALLER'S SCRIPT|SYSOP'S KEYS|DROP FILE|HOW|REASON
cases=(
  "unanswered|Need help<Enter><wait:20>q<Enter>||door32.sys|unanswered|Need help"
  "answered|Need help<Enter><wait:30>|<wait:2><F1><wait:1><Esc>|door32.sys|answered|Need help"
  "hangup|Call me<Enter><wait:1><hangup>||door32.sys|hangup|Call me"
  "limit|<wait:58>Late<Enter><wait:30>||short.sys|limit|Late"
)
lines=0
for c in "${cases[@]}"; do
  IFS='|' read -r name caller keys drop how reason <<<"$c"
  printf '%s' "$caller" >"$WORK/$name.caller"
  printf '%s' "$keys" >"$WORK/$name.keys"
  code=0
  VANTOREL_KEYS=$WORK/$name.keys "$LAUNCHER" --state "$STATE" --config "$WORK/vantorel.toml" \
    --link "script:$WORK/$name.caller" "$WORK/$drop" </dev/null 2>"$WORK/$name.err" || code=$?
  [ "$code" -eq 0 ] || fail "$name: exit code $code: $(cat "$WORK/$name.err")"
  [ ! -s "$WORK/$name.err" ] || fail "$name: the launcher said $(cat "$WORK/$name.err")"
  lines=$((lines + 1))
  [ "$(wc -l <"$LOG")" -eq "$lines" ] || fail "$name: pages.log: $(cat "$LOG")"
  last_line_is "$how" "$reason"
  [ ! -e "$JOURNAL" ] || fail "$name: the journal stayed after every page was logged"
done
# The page paged again is a line of its own, each with its own start.
printf 'First<Enter><wait:20>a<Enter>Second<Enter><wait:20>q<Enter>' >"$WORK/again.caller"
"$LAUNCHER" --state "$STATE" --config "$WORK/vantorel.toml" --link "script:$WORK/again.caller" \
  "$WORK/door32.sys" </dev/null || fail "paged again: exit code $?"
[ "$(wc -l <"$LOG")" -eq $((lines + 2)) ] || fail "paged again: pages.log: $(cat "$LOG")"
tail -n 2 "$LOG" | head -n 1 | grep -qP "\tunanswered\tFirst$" || fail "paged again: $(cat "$LOG")"
last_line_is unanswered Second "2026-01-01 12:00:[2-5][0-9]"

# On the real clock, while the 34 steps with tones run (about 13.6 s), the
# door held still: its page alert stops it as the steps start (the alert's
# command runs under the door's keeper of alerts, whose parent is the door).
# start_paging NAME starts a launcher whose caller pages and waits; LAUNCHED
# and DOOR are the launcher's and the door's process numbers once the door
# has told the journal that the page started and has stopped.
printf 'pager_tones = true\non_page = "sh -c \x27read -r _ _ _ door _ </proc/$PPID/stat; kill -STOP $door\x27"\n' >"$WORK/stopping.toml"
start_paging() {
  printf 'Need help<Enter><wait:120>' >"$WORK/$1.caller"
  VANTOREL_CLOCK=real VANTOREL_TRACE=$WORK/$1.trace VANTOREL_SCREEN=$WORK/$1.screen \
    "$LAUNCHER" --state "$STATE" --config "$WORK/stopping.toml" --link "script:$WORK/$1.caller" \
    "$WORK/door32.sys" </dev/null 2>"$WORK/$1.err" &
  LAUNCHED=$!
  STARTED+=("$LAUNCHED")
  wait_until 30 grep -qs '^start ' "$JOURNAL" || fail "$1: the page did not start"
  DOOR=$(door_of "$LAUNCHED")
  [ -n "$DOOR" ] || fail "$1: no door"
  STARTED+=("$DOOR")
  wait_until 30 process_stopped "$DOOR" || fail "$1: the page alert did not stop the door"
  ! grep -q '^end ' "$JOURNAL" || fail "$1: the page ended before the door stopped"
}

# SIGTERM to the launcher: the door's ordinary end, the page ended by it.
start_paging term
kill -TERM "$LAUNCHED"
kill -CONT "$DOOR"
code=0
wait "$LAUNCHED" || code=$?
[ "$code" -eq 143 ] || fail "SIGTERM: exit code $code: $(cat "$WORK/term.err")"
last_line_is "signal SIGTERM" "Need help" '[0-9-]{10} [0-9:]{8}'
tail -n 1 "$WORK/term.trace" | grep -q ' exit 143$' || fail "SIGTERM: $(tail -n 1 "$WORK/term.trace")"

# SIGKILL of the door: it never tells the end; the launcher logs the page
# from its start and the door's end.
start_paging kill
kill -KILL "$DOOR"
code=0
wait "$LAUNCHED" || code=$?
[ "$code" -eq 137 ] || fail "SIGKILL of the door: exit code $code"
last_line_is "signal SIGKILL" "Need help" '[0-9-]{10} [0-9:]{8}'
[ ! -e "$JOURNAL" ] || fail "SIGKILL of the door: the journal stayed"

# SIGKILL of the launcher. The door, held stopped, is certain to be running
# when the second launcher of node 1 comes.
lines=$(wc -l <"$LOG")
start_paging orphan
kill -KILL "$LAUNCHED"
wait "$LAUNCHED" 2>/dev/null || true
code=0
"$LAUNCHER" --state "$STATE" --config "$WORK/vantorel.toml" --link "script:$WORK/orphan.caller" \
  "$WORK/door32.sys" </dev/null 2>"$WORK/second.err" || code=$?
[ "$code" -eq 64 ] || fail "a second launcher on the orphaned door's node: exit code $code"
grep -qx "vantorel-door: $STATE/node1: node 1 is running already" "$WORK/second.err" ||
  fail "second launcher: $(cat "$WORK/second.err")"
kill -CONT "$DOOR"
wait_until 30 eval '! kill -0 "$DOOR" 2>/dev/null' || fail "the orphaned door ran on"
# Its end was the ordinary one of a hang-up by the BBS.
tail -n 1 "$WORK/orphan.trace" | grep -q ' exit 129$' || fail "orphan: $(tail -n 1 "$WORK/orphan.trace")"
grep -q 'Vantorel \[v1.3\]' "$WORK/orphan.screen" || fail "orphan: no screen dump"
grep -qx 'end signal 1' "$JOURNAL" || fail "orphan: the door did not end its page: $(cat "$JOURNAL")"
[ "$(wc -l <"$LOG")" -eq "$lines" ] || fail "orphan: a line before the next launcher"
# The next launcher of the node logs it before its own door starts.
"$LAUNCHER" --state "$STATE" --config "$WORK/vantorel.toml" --link "script:$WORK/unanswered.caller" \
  "$WORK/door32.sys" </dev/null 2>"$WORK/third.err" || fail "third launcher: $(cat "$WORK/third.err")"
[ "$(wc -l <"$LOG")" -eq $((lines + 2)) ] || fail "after the orphan: pages.log: $(cat "$LOG")"
tail -n 2 "$LOG" | head -n 1 | grep -qP "\tsignal SIGHUP\tNeed help$" || fail "orphan's page: $(cat "$LOG")"
last_line_is unanswered "Need help"

# A file size limit the page's line does not fit under (the launcher's other
# files, the journal among them, fit): the line is on standard error with the
# system's own reason, pages.log as it was, the page kept in the journal.
# The next start without the limit adds it once, then its own page, and the
# journal goes.
head -c 200000 /dev/zero | tr '\0' 'x' >>"$LOG" && echo >>"$LOG"
cp "$LOG" "$WORK/before.log"
printf 'Too big<Enter><wait:20>q<Enter>' >"$WORK/big.caller"
code=0
prlimit --fsize=$(($(stat -c %s "$LOG") + 10)) "$LAUNCHER" --state "$STATE" --config "$WORK/vantorel.toml" \
  --link "script:$WORK/big.caller" "$WORK/door32.sys" </dev/null 2>"$WORK/big.err" || code=$?
[ "$code" -eq 0 ] || fail "file size limit: exit code $code: $(cat "$WORK/big.err")"
[[ "$(cat "$WORK/big.err")" =~ ^"vantorel-door: $LOG: cannot add to the page log: File too large; kept in the page journal for a later try; the page: 2026-01-01 12:00:"[0-9]{2}" node 1 JDoe\x09unanswered\x09Too big"$ ]] ||
  fail "file size limit: $(cat "$WORK/big.err")"
cmp -s "$LOG" "$WORK/before.log" || fail "file size limit: pages.log changed"
grep -q '^start ' "$JOURNAL" && grep -qx 'end unanswered' "$JOURNAL" ||
  fail "file size limit: the journal: $(cat "$JOURNAL" 2>&1)"
printf 'After<Enter><wait:20>q<Enter>' >"$WORK/after.caller"
"$LAUNCHER" --state "$STATE" --config "$WORK/vantorel.toml" --link "script:$WORK/after.caller" \
  "$WORK/door32.sys" </dev/null 2>"$WORK/after.err" || fail "after the limit: exit code $?: $(cat "$WORK/after.err")"
[ ! -s "$WORK/after.err" ] || fail "after the limit: $(cat "$WORK/after.err")"
[ ! -e "$JOURNAL" ] || fail "after the limit: the journal stayed"
cmp -s <(head -c "$(stat -c %s "$WORK/before.log")" "$LOG") "$WORK/before.log" || fail "after the limit: the old lines changed"
[ "$(tail -c +$(($(stat -c %s "$WORK/before.log") + 1)) "$LOG" | wc -l)" -eq 2 ] ||
  fail "after the limit: pages.log ends $(tail -n 3 "$LOG")"
tail -n 2 "$LOG" | head -n 1 | grep -qP "^2026-01-01 12:00:\d\d node 1 JDoe\tunanswered\tToo big$" ||
  fail "after the limit: the kept page: $(tail -n 2 "$LOG")"
last_line_is unanswered After

echo "door_pages: ok"
