#!/usr/bin/env bash
# vantorel-fossil on a pseudo-terminal it makes (pty:PATH) for a terminal
# program: the door starts once the program opens PATH; the line is set, the
# carrier seen; a session the kit ends itself sends every byte unchanged and
# then ends the pseudo-terminal and removes PATH; the program closing PATH is
# carrier loss.
source "$(dirname "$0")/link_lib.bash"

run() {  # run idle|hangup [extra options]
  rm -rf "$WORK/bbs" "$WORK/sent.bin"
  make_node
  door_env "pty:$WORK/com1,out=$WORK/sent.bin"
  (cd "$NODE_DIR" && exec timeout 60 "$DOOR" 1 >"$WORK/door.out" 2>"$WORK/door.err") &
  local door=$!
  STARTED+=("$door")
  $PEER pty "$1" "$WORK/received.bin" "$WORK/com1" || fail "$1: the terminal program failed"
  local code=0
  wait "$door" || code=$?
  [ "$code" -eq 0 ] || fail "$1: exit code $code: $(cat "$WORK/door.err")"
  [ ! -e "$WORK/com1" ] && [ ! -L "$WORK/com1" ] || fail "$1: $WORK/com1 left behind"
}

export VANTOREL_CLOCK=virtual
run idle
expect_trace kept
expect_shutdown_record 0
[ -s "$WORK/sent.bin" ] || fail "nothing was sent"
cmp -s "$WORK/sent.bin" "$WORK/received.bin" || fail "the terminal did not get the door's bytes unchanged"

unset VANTOREL_CLOCK
run hangup
expect_trace lost
expect_shutdown_record 1
echo "link_pty: ok"
