#!/usr/bin/env bash
# The pty: link's symbolic link at the ends of a program that waits for its
# terminal program: a SIGTERM (or SIGHUP, SIGINT) from the BBS removes it; a
# second program given the same path is refused with one line naming the
# setting and exit code 64, and the first goes on waiting; a link left by a
# program that was killed outright (SIGKILL) is stale and is replaced.
source "$(dirname "$0")/link_lib.bash"

LINK=$WORK/com1

# Starts the door on pty:$LINK in the background; DOOR_PID is its process.
# Waits until the link is there (and points elsewhere than $1, if given).
start_waiting() {
  local old=${1:-}
  (cd "$NODE_DIR" && exec "$DOOR" 1 >"$WORK/door.out" 2>"$WORK/door.err") &
  DOOR_PID=$!
  STARTED+=("$DOOR_PID")
  local i
  for i in $(seq 1 1200); do
    [ -L "$LINK" ] && [ "$(readlink "$LINK")" != "$old" ] && return 0
    kill -0 "$DOOR_PID" 2>/dev/null || fail "the door ended before making its link: $(cat "$WORK/door.err")"
    sleep 0.05
  done
  fail "no link at $LINK"
}

# CODE := the exit code of the door started last.
door_exit() {
  CODE=0
  wait "$DOOR_PID" || CODE=$?
}

make_node
door_env "pty:$LINK,out=$WORK/sent.bin"
# The sessions that run end by themselves (inactivity), on the virtual clock.
export VANTOREL_CLOCK=virtual

# A signal while waiting: the link goes, the signal ends the program.
for signal in TERM HUP INT; do
  start_waiting
  kill -"$signal" "$DOOR_PID"
  door_exit
  [ "$CODE" -eq $((128 + $(kill -l "$signal"))) ] || fail "SIG$signal: exit code $CODE"
  [ ! -L "$LINK" ] && [ ! -e "$LINK" ] || fail "SIG$signal: $LINK left behind"
done

# A path in use: refused, and the first program keeps its link.
start_waiting
first=$DOOR_PID
target=$(readlink "$LINK")
code=0
(cd "$NODE_DIR" && exec timeout 60 "$DOOR" 1 >"$WORK/second.out" 2>"$WORK/second.err") || code=$?
[ "$code" -eq 64 ] || fail "a second program on the same path: exit code $code"
[ "$(wc -l <"$WORK/second.err")" -eq 1 ] || fail "not one line: $(cat "$WORK/second.err")"
grep -q "^VANTOREL_COM1=pty:$LINK,out=$WORK/sent.bin: .*another running program (process $first)" \
  "$WORK/second.err" || fail "the line does not name the setting and the holder: $(cat "$WORK/second.err")"
[ "$(readlink "$LINK")" = "$target" ] || fail "the second program took the link over"
kill -0 "$first" 2>/dev/null || fail "the first program ended"
# ... which still gets its terminal program and runs its session.
$PEER pty idle "$WORK/received.bin" "$LINK" || fail "the first program's terminal failed"
door_exit
[ "$CODE" -eq 0 ] || fail "the first program's exit code is $CODE: $(cat "$WORK/door.err")"
cmp -s "$WORK/sent.bin" "$WORK/received.bin" || fail "the first program's terminal lost bytes"
[ ! -L "$LINK" ] || fail "$LINK left behind after the session"

# A program killed outright leaves its link: stale, it is replaced. (The
# stale link is then pointed at a name no pseudo-terminal has, so that the
# new one is told apart even when it gets the old one's number.)
start_waiting
kill -KILL "$DOOR_PID"
door_exit
[ -L "$LINK" ] || fail "SIGKILL: no stale link to test with"
ln -sfn "$WORK/gone" "$LINK"
rm -f "$WORK/sent.bin"
start_waiting "$WORK/gone"
$PEER pty idle "$WORK/received.bin" "$LINK" || fail "the terminal on the replaced link failed"
door_exit
[ "$CODE" -eq 0 ] || fail "after a stale link: exit code $CODE: $(cat "$WORK/door.err")"
cmp -s "$WORK/sent.bin" "$WORK/received.bin" || fail "the terminal on the replaced link lost bytes"
[ ! -L "$LINK" ] || fail "$LINK left behind"
echo "pty_link_ends: ok"
