#!/usr/bin/env bash
# The page alert (VANTOREL_ON_PAGE) with the real door on the virtual clock:
# a reason holding quotes, $(...), backquotes and ; reaches the command's
# environment byte for byte and runs nothing; the command is started once per
# page; a command that does not exist is one trace line and the page goes on;
# the door never waits for the command, which may outlive it.
# A malformed command line is a setting that cannot be used.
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
  cp "$WORK/trace.txt" "$WORK/$1.trace"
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

# A command that does not exist: one trace line, the page runs its 34 steps.
run_door missing '<Enter><wait:20>Q<Enter>' /nonexistent/page-alert
[ "$code" -eq 0 ] || fail "missing: exit code $code: $(cat "$WORK/missing.err")"
[ "$(grep -c 'page-alert' "$WORK/missing.trace")" -eq 1 ] || fail "not one trace line: $(grep page-alert "$WORK/missing.trace")"
grep -q '^[0-9.]* page-alert cannot start /nonexistent/page-alert: No such file or directory$' "$WORK/missing.trace" ||
  fail "no trace line of the failed start: $(cat "$WORK/missing.trace")"
grep -aqF 'SYSOP iS UNAVAiLABLE FOR CHAT' "$WORK/missing.sent" || fail "the page did not go on"
[ "$(tr -cd '\333' <"$WORK/missing.sent" | wc -c)" -ge 34 ] || fail "fewer than 34 blocks sent"
[ -s "$WORK/missing.err" ] && fail "standard error is not empty: $(cat "$WORK/missing.err")"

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
