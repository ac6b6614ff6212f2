#!/usr/bin/env bash
# vantorel-fossil on a socket the BBS hands over as an inherited descriptor
# (fd:N): the line is set, the carrier seen; a session the kit ends itself
# sends every byte and leaves the socket open and working for the BBS; the
# caller closing the connection is carrier loss.
source "$(dirname "$0")/link_lib.bash"

make_node
door_env unused
export VANTOREL_CLOCK=virtual
code=0
(cd "$NODE_DIR" && $PEER fd idle "$WORK/received.bin" "fd:{fd},out=$WORK/sent.bin" \
  -- timeout 60 "$DOOR" 1 2>"$WORK/door.err") || code=$?
[ "$code" -eq 0 ] || fail "idle session: exit code $code: $(cat "$WORK/door.err")"
expect_trace kept
expect_shutdown_record 0
[ -s "$WORK/sent.bin" ] || fail "nothing was sent"
cmp -s "$WORK/sent.bin" "$WORK/received.bin" || fail "the caller did not get every byte sent"

rm -rf "$WORK/bbs"
make_node
unset VANTOREL_CLOCK
code=0
(cd "$NODE_DIR" && $PEER fd hangup "$WORK/received.bin" "fd:{fd}" \
  -- timeout 60 "$DOOR" 1 2>"$WORK/door.err") || code=$?
[ "$code" -eq 0 ] || fail "hang-up: exit code $code: $(cat "$WORK/door.err")"
expect_trace lost
expect_shutdown_record 1

# A descriptor that is not open is a setting that cannot be used.
door_env "fd:97"
code=0
(cd "$NODE_DIR" && timeout 60 "$DOOR" 1 >/dev/null 2>"$WORK/bad.err") || code=$?
[ "$code" -eq 64 ] || fail "closed descriptor: exit code $code"
grep -q '^VANTOREL_COM1=fd:97: descriptor 97 is not open$' "$WORK/bad.err" ||
  fail "message: $(cat "$WORK/bad.err")"

# A descriptor open both ways that is no caller's line: never read as keys,
# never written to.
printf 'Need help\r' >"$WORK/file.bin"
mkfifo "$WORK/fifo"
# WHAT|REDIRECTION OF DESCRIPTOR 5
for c in "a regular file|5<>$WORK/file.bin" "a FIFO|5<>$WORK/fifo"; do
  IFS='|' read -r what redirection <<<"$c"
  door_env "fd:5"
  code=0
  (cd "$NODE_DIR" && eval "exec $redirection" && timeout 60 "$DOOR" 1 >/dev/null 2>"$WORK/bad.err") || code=$?
  [ "$code" -eq 64 ] || fail "$what: exit code $code"
  grep -qx "VANTOREL_COM1=fd:5: descriptor 5 is $what, not a socket or terminal" "$WORK/bad.err" ||
    fail "$what: message: $(cat "$WORK/bad.err")"
done
[ "$(cat "$WORK/file.bin")" = $'Need help\r' ] || fail "the file was written to"
echo "link_fd: ok"
