#!/usr/bin/env bash
# The page alert (VANTOREL_ON_PAGE) with the real door on the virtual clock:
# a reason holding quotes, $(...), backquotes and ; reaches the command's
# environment byte for byte and runs nothing; the command is started once per
# page; the door never waits for the command, which may outlive it, yet not
# its time; a command that writes without end changes nothing of the page's
# timing, keeps the trace small and lets SIGTERM end the door.
# A malformed command line, or a program that is not there or cannot run, is
# a setting that cannot be used.
source "$(dirname "$0")/link_lib.bash"

reason='it'"'"'s "bad" $(touch r1) `touch r2`; touch r3 & x'
printf '%s' "$reason" | sed 's/</<lt>/g' >"$WORK/reason.script"

run_door() {  # run_door NAME SCRIPT-TAIL ON_PAGE: one run, its exit code in $code
  rm -rf "$WORK/bbs"
  make_node
  { cat "$WORK/reason.script"; printf '%s' "$2"; } >"$WORK/$1.txt"
  door_env "script:$WORK/$1.txt,out=$WORK/$1.sent"
  export VANTOREL_CLOCK=virtual VANTOREL_ON_PAGE=$3
  set +e
  (cd "$NODE_DIR" && timeout 60 "$DOOR" 1 >"$WORK/$1.out" 2>"$WORK/$1.err")
  code=$?
  set -e
  if [ -e "$WORK/trace.txt" ]; then mv "$WORK/trace.txt" "$WORK/$1.trace"; else rm -f "$WORK/$1.trace"; fi
}

# Each page's alert writes its environment's page variables to a file of its
# own (a shell started by the command line on purpose, which expands the
# variables once and evaluates nothing in them).
dump='sh -c '"'"'printf "%s" "$VANTOREL_PAGE_REASON" > "$1/reason.$$"; printf "%s" "$VANTOREL_PAGE_CALLER" > "$1/caller.$$"; printf "%s" "$VANTOREL_PAGE_NODE" > "$1/node.$$"'"'"' sh '
mkdir -p "$WORK/alerts"
# Two pages: the first times out, A pages again with the same reason, Q quits.
run_door hostile "<Enter><wait:20>A<Enter>$(cat "$WORK/reason.script")<Enter><wait:20>Q<Enter>" "$dump$WORK/alerts"
[ "$code" -eq 0 ] || fail "hostile: exit code $code: $(cat "$WORK/hostile.err")"
for i in $(seq 1 100); do [ "$(ls "$WORK/alerts" | wc -l)" -ge 6 ] && break; sleep 0.1; done
[ "$(ls "$WORK/alerts" | wc -l)" -eq 6 ] || fail "not two alerts: $(ls "$WORK/alerts")"
for n in $(ls "$WORK/alerts" | sed -n 's/^reason\.//p'); do
  [ "$(cat "$WORK/alerts/reason.$n")" = "$reason" ] ||
    fail "reason $n: '$(cat "$WORK/alerts/reason.$n")' is not '$reason'"
  cmp -s <(printf '%s' "$reason") "$WORK/alerts/reason.$n" || fail "reason $n is not byte for byte"
  [ "$(cat "$WORK/alerts/caller.$n")" = "Demo Caller" ] || fail "caller $n: $(cat "$WORK/alerts/caller.$n")"
  [ "$(cat "$WORK/alerts/node.$n")" = 1 ] || fail "node $n: $(cat "$WORK/alerts/node.$n")"
done
for f in r1 r2 r3; do
  [ -e "$NODE_DIR/$f" ] && fail "the reason ran a command: $f exists"
done
[ "$(grep -c ' page-alert started sh$' "$WORK/hostile.trace")" -eq 2 ] ||
  fail "not started once per page: $(grep page-alert "$WORK/hostile.trace")"

# A program that is not there or cannot run is refused at start: one line,
# exit 64, nothing sent to the caller.
printf '#!/bin/sh\n' >"$WORK/not-executable"
chmod 644 "$WORK/not-executable"
while IFS='|' read -r name command says; do
  run_door "$name" '<Enter><wait:20>Q<Enter>' "$command"
  [ "$code" -eq 64 ] || fail "$name: exit code $code: $(cat "$WORK/$name.err")"
  [ "$(cat "$WORK/$name.err")" = "VANTOREL_ON_PAGE=$command: $says" ] ||
    fail "$name: standard error is: $(cat "$WORK/$name.err")"
  [ -s "$WORK/$name.sent" ] && fail "$name: the door sent the caller something"
  grep -q page-alert "$WORK/$name.trace" 2>/dev/null && fail "$name: the trace has a page alert line"
done <<EOF
missing|/nonexistent/page-alert --now|/nonexistent/page-alert: No such file or directory
not-in-path|vantorel-no-such-alert x|vantorel-no-such-alert: not found in PATH
not-executable|$WORK/not-executable|$WORK/not-executable: is not executable
EOF

# A command that never ends is stopped after its time with its process
# group, also when the door has ended before: one line on standard error.
export VANTOREL_ON_PAGE_TIMEOUT=1
run_door endless '<Enter><wait:20>Q<Enter>' "sh -c 'sleep 1000 & echo \$! > \"\$1\"; wait' sh $WORK/endless.pid"
unset VANTOREL_ON_PAGE_TIMEOUT
[ "$code" -eq 0 ] || fail "endless: exit code $code: $(cat "$WORK/endless.err")"
for i in $(seq 1 300); do [ -s "$WORK/endless.err" ] && break; sleep 0.1; done
[ "$(cat "$WORK/endless.err")" = "page alert sh (node 1): still running after 1 s: stopped with SIGTERM" ] ||
  fail "endless: standard error is: $(cat "$WORK/endless.err")"
member=$(cat "$WORK/endless.pid")
for i in $(seq 1 300); do kill -0 "$member" 2>/dev/null || break; sleep 0.1; done
kill -0 "$member" 2>/dev/null && fail "endless: the command's group lives on"
grep -aqF 'SYSOP iS UNAVAiLABLE FOR CHAT' "$WORK/endless.sent" || fail "endless: the page did not go on"

# A command that writes without end, or a great deal: the page's timing on
# the virtual clock is that of a quiet command, and the trace stays small.
run_door quiet '<Enter><wait:20>Q<Enter>' true
[ "$code" -eq 0 ] || fail "quiet: exit code $code: $(cat "$WORK/quiet.err")"
grep -v ' page-alert' "$WORK/quiet.trace" >"$WORK/quiet.timing"
for name in yes seq; do
  case $name in
    yes) command=yes ;;
    seq) command='seq 1 3000000' ;;
  esac
  export VANTOREL_ON_PAGE_TIMEOUT=5
  run_door "$name" '<Enter><wait:20>Q<Enter>' "$command"
  unset VANTOREL_ON_PAGE_TIMEOUT
  [ "$code" -eq 0 ] || fail "$name: exit code $code: $(cat "$WORK/$name.err")"
  grep -v ' page-alert' "$WORK/$name.trace" >"$WORK/$name.timing"
  cmp -s "$WORK/quiet.timing" "$WORK/$name.timing" ||
    fail "$name: the page's timing changed: $(diff "$WORK/quiet.timing" "$WORK/$name.timing" | head -20)"
  [ "$(wc -c <"$WORK/$name.trace")" -lt 65536 ] || fail "$name: the trace is $(wc -c <"$WORK/$name.trace") bytes"
  grep -q "page-alert: output past 4096 bytes is not kept" "$WORK/$name.trace" ||
    fail "$name: no word of the output left out: $(grep page-alert "$WORK/$name.trace" | tail -3)"
done

# On the real clock, a door whose alert writes without end still ends at
# one SIGTERM, as any door does.
rm -rf "$WORK/bbs"
make_node
{ cat "$WORK/reason.script"; printf '<Enter><wait:60>Q<Enter>'; } >"$WORK/term.txt"
door_env "script:$WORK/term.txt,out=$WORK/term.sent"
unset VANTOREL_CLOCK
rm -f "$WORK/trace.txt"
(cd "$NODE_DIR" && VANTOREL_ON_PAGE=yes exec "$DOOR" 1 >"$WORK/term.out" 2>"$WORK/term.err") &
door_pid=$!
STARTED+=("$door_pid")
for i in $(seq 1 300); do grep -q ' page-alert started yes$' "$WORK/trace.txt" 2>/dev/null && break; sleep 0.1; done
grep -q ' page-alert started yes$' "$WORK/trace.txt" || fail "term: the alert did not start"
kill -TERM "$door_pid"
for i in $(seq 1 300); do kill -0 "$door_pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$door_pid" 2>/dev/null && fail "term: SIGTERM did not end the door"
set +e
wait "$door_pid"
code=$?
set -e
[ "$code" -eq 143 ] || fail "term: exit code $code: $(cat "$WORK/term.err")"
[ "$(wc -c <"$WORK/trace.txt")" -lt 65536 ] || fail "term: the trace is $(wc -c <"$WORK/trace.txt") bytes"
grep -q '^[0-9.]* exit 143$' "$WORK/trace.txt" || fail "term: no end in the trace: $(tail -3 "$WORK/trace.txt")"

# The door does not wait for its alert, and one still running at the door's
# end is left to finish.
late=$WORK/alert-finished
run_door late '<Enter><wait:20>Q<Enter>' "sh -c 'sleep 10; printf finished > \"\$1\"' sh $late"
[ "$code" -eq 0 ] || fail "late: exit code $code: $(cat "$WORK/late.err")"
[ -e "$late" ] && fail "the door waited for its alert to finish"
for i in $(seq 1 300); do [ -s "$late" ] && break; sleep 0.1; done
[ "$(cat "$late" 2>/dev/null)" = finished ] || fail "the alert did not finish after the door's end"

# A command line with an unfinished quote cannot be used.
run_door bad '<Enter>' "notify-send 'Page"
[ "$code" -eq 64 ] || fail "malformed command: exit code $code"
grep -qF "VANTOREL_ON_PAGE=notify-send 'Page: a single quote is not closed" "$WORK/bad.err" ||
  fail "malformed command: $(cat "$WORK/bad.err")"
echo "console_page_alert: ok"
