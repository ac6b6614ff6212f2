#!/usr/bin/env bash
# vantorel-fossil with a scripted caller on COM1 (script:FILE), on the
# virtual clock: the line is set, the carrier seen, a session that the kit
# ends itself drains the driver and writes the door file; a <hangup> is seen
# as carrier loss; the same run gives the same bytes twice; a malformed token
# is a setting that cannot be used.
source "$(dirname "$0")/link_lib.bash"

run_door() {  # run_door NAME SCRIPT: a fresh node, the door on that script
  rm -rf "$WORK/bbs"
  make_node
  printf '%s' "$2" >"$WORK/$1.txt"
  door_env "script:$WORK/$1.txt,out=$WORK/$1.sent"
  export VANTOREL_CLOCK=virtual
  (cd "$NODE_DIR" && timeout 60 "$DOOR" 1 >"$WORK/$1.out" 2>"$WORK/$1.err") ||
    fail "$1: exit code $?: $(cat "$WORK/$1.err")"
  cp "$WORK/trace.txt" "$WORK/$1.trace"
  cp "$RECORD" "$WORK/$1.record"
}

# The caller gives a reason and waits; nobody answers; at the page-again
# prompt nothing comes for 300 seconds and the kit ends the session.
run_door idle 'Need help<Enter>'
expect_trace kept
expect_shutdown_record 0
grep -qF 'Need help' "$WORK/idle.sent" || fail "the echo of the reason was not sent"
grep -qF 'SYSOP iS UNAVAiLABLE FOR CHAT' "$WORK/idle.sent" || fail "no time-out message sent"
left=$(record_i32 368)
[ "$left" -lt 3600 ] && [ "$left" -gt 3200 ] || fail "SecondsLeft $left"

run_door again 'Need help<Enter>'
cmp -s "$WORK/idle.trace" "$WORK/again.trace" || fail "trace differs between two runs"
cmp -s "$WORK/idle.sent" "$WORK/again.sent" || fail "bytes sent differ between two runs"
cmp -s "$WORK/idle.record" "$WORK/again.record" || fail "door file differs between two runs"

# The caller hangs up in the middle of the reason.
run_door hangup 'Nee<wait:1.5>d<wait:1><hangup>ignored'
expect_trace lost
grep -q '^2\.500 COM1 carrier 0$' "$WORK/trace.txt" || fail "carrier not lost at 2.5 s: $(cat "$WORK/trace.txt")"
expect_shutdown_record 1
grep -qF 'ignored' "$WORK/hangup.sent" && fail "bytes after <hangup> were delivered"

# A malformed token: exit 64 before the door starts, one line naming the
# file and the token.
make_node
printf 'abc<wait:soon>' >"$WORK/bad.txt"
door_env "script:$WORK/bad.txt"
set +e
(cd "$NODE_DIR" && timeout 60 "$DOOR" 1 >"$WORK/bad.out" 2>"$WORK/bad.err")
code=$?
set -e
[ "$code" -eq 64 ] || fail "malformed script: exit code $code"
[ "$(wc -l <"$WORK/bad.err")" -eq 1 ] || fail "not one line on standard error: $(cat "$WORK/bad.err")"
grep -qF "$WORK/bad.txt" "$WORK/bad.err" || fail "file not named: $(cat "$WORK/bad.err")"
grep -qF '<wait:soon>' "$WORK/bad.err" || fail "token not named: $(cat "$WORK/bad.err")"
grep -qF 'VANTOREL_COM1' "$WORK/bad.err" || fail "variable not named: $(cat "$WORK/bad.err")"
echo "link_script: ok"
