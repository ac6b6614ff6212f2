#!/usr/bin/env bash
# vantorel-fossil on the caller's terminal handed over as standard input and
# output (stdio): the line is set, the carrier seen; a session the kit ends
# itself sends every byte unchanged and leaves the terminal to the BBS in the
# modes it had; the terminal's other side going away is carrier loss.
source "$(dirname "$0")/link_lib.bash"

make_node
door_env "stdio,out=$WORK/sent.bin"
export VANTOREL_CLOCK=virtual
code=0
(cd "$NODE_DIR" && $PEER stdio idle "$WORK/received.bin" -- timeout 60 "$DOOR" 1 2>"$WORK/door.err") ||
  code=$?
[ "$code" -eq 0 ] || fail "idle session: exit code $code: $(cat "$WORK/door.err")"
expect_trace kept
expect_shutdown_record 0
[ -s "$WORK/sent.bin" ] || fail "nothing was sent"
cmp -s "$WORK/sent.bin" "$WORK/received.bin" || fail "the terminal did not get the door's bytes unchanged"

rm -rf "$WORK/bbs"
make_node
door_env "stdio"
unset VANTOREL_CLOCK
code=0
(cd "$NODE_DIR" && $PEER stdio hangup "$WORK/received.bin" -- timeout 60 "$DOOR" 1 2>"$WORK/door.err") ||
  code=$?
[ "$code" -eq 0 ] || fail "hang-up: exit code $code: $(cat "$WORK/door.err")"
expect_trace lost
expect_shutdown_record 1
echo "link_stdio: ok"
