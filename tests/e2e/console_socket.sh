#!/usr/bin/env bash
# The console socket's life with the real door: mode 0600 (0660 and the
# group with VANTOREL_CONSOLE_GROUP), removed at the end, also after a signal
# that comes while a listening link still waits for its caller; a stale
# socket left by a killed door is replaced; a path that is not a socket, or
# a socket a running door answers on, is a setting that cannot be used;
# another user is refused.
source "$(dirname "$0")/link_lib.bash"

sock=$WORK/node1.sock
wait_socket() { wait_until 20 test -S "$sock"; }
# A door on the virtual clock whose caller pages and quits.
run_quick() {  # run_quick NAME: exit code in $code
  make_node
  printf 'x<Enter><wait:20>q<Enter>' >"$WORK/$1.txt"
  door_env "script:$WORK/$1.txt"
  export VANTOREL_CLOCK=virtual VANTOREL_CONSOLE=listen:$sock
  set +e
  (cd "$NODE_DIR" && timeout 60 "$DOOR" 1 >"$WORK/$1.out" 2>"$WORK/$1.err")
  code=$?
  set -e
}

# A door on the real clock whose caller says nothing for 900 seconds, its
# console on the socket: in the background, its process in $door.
start_waiting() {  # start_waiting NAME
  printf '<wait:900>' >"$WORK/$1.txt"
  start_console_door "$sock" "script:$WORK/$1.txt" "$1"
}

# With nobody attached the door does exactly what it does with none: the same
# bytes to the caller, the same screen, the same trace.
for console in none "listen:$sock"; do
  make_node
  printf 'Need help<Enter><wait:20>a<Enter>Again<Enter><wait:20>q<Enter>' >"$WORK/same.txt"
  door_env "script:$WORK/same.txt,out=$WORK/same.sent"
  rm -f "$WORK/same.sent"
  export VANTOREL_CLOCK=virtual VANTOREL_CONSOLE=$console VANTOREL_SCREEN=$WORK/same.screen
  (cd "$NODE_DIR" && timeout 60 "$DOOR" 1 >/dev/null 2>"$WORK/same.err") || fail "$console: $(cat "$WORK/same.err")"
  tag=${console%%:*}
  for f in sent screen; do cp "$WORK/same.$f" "$WORK/same-$tag.$f"; done
  cp "$WORK/trace.txt" "$WORK/same-$tag.trace"
  cp "$RECORD" "$WORK/same-$tag.record"
done
unset VANTOREL_SCREEN
for f in sent screen trace record; do
  cmp -s "$WORK/same-none.$f" "$WORK/same-listen.$f" || fail "the $f differs between none and listen:"
done

# A signal while the door waits for its caller on tcp-listen.
make_node
port=$(free_port)
door_env "tcp-listen:127.0.0.1:$port"
export VANTOREL_CONSOLE=listen:$sock
(cd "$NODE_DIR" && exec "$DOOR" 1 >"$WORK/early.out" 2>"$WORK/early.err") &
door=$!
STARTED+=($door)
wait_socket || fail "no socket while waiting for the caller: $(cat "$WORK/early.err")"
[ "$(stat -c %a "$sock")" = 600 ] || fail "socket mode $(stat -c %a "$sock")"
wait_listening "$port" || fail "the door does not listen for its caller"
kill -TERM "$door"
wait_until 20 ended "$door" || fail "the door did not end on SIGTERM"
[ -e "$sock" ] && fail "the socket is left after SIGTERM before the caller came"

# A stale socket, as a door killed with SIGKILL leaves it, is replaced.
python3 -c 'import socket,sys; s=socket.socket(socket.AF_UNIX); s.bind(sys.argv[1]); s.close()' "$sock"
[ -S "$sock" ] || fail "no stale socket made"
run_quick stale
[ "$code" -eq 0 ] || fail "stale socket: exit code $code: $(cat "$WORK/stale.err")"
[ -e "$sock" ] && fail "the socket is left after the door's end"

# Not a socket: refused, and left as it was.
echo keep >"$sock"
run_quick file
[ "$code" -eq 64 ] || fail "a file at the path: exit code $code"
grep -qF "VANTOREL_CONSOLE=listen:$sock: $sock exists and is not a socket" "$WORK/file.err" ||
  fail "a file at the path: $(cat "$WORK/file.err")"
[ "$(cat "$sock")" = keep ] || fail "the file was changed"
rm -f "$sock"

# A running door's socket is not taken from it.
start_waiting long
wait_socket || fail "no socket for the running door"
run_quick second
[ "$code" -eq 64 ] || fail "a second door on a live socket: exit code $code"
grep -qF "another running door serves its console on $sock" "$WORK/second.err" || fail "second door: $(cat "$WORK/second.err")"
[ -S "$sock" ] || fail "the running door's socket was removed"
kill -TERM "$door"
wait_until 20 ended "$door" || fail "the running door did not end"
[ -e "$sock" ] && fail "the socket is left after SIGTERM"

# Another user: refused by the socket's mode, and where the mode has been
# opened by hand, by the door itself, without a byte of the screen. Needs
# root to become that user, who runs a copy of the console it can reach, on
# a socket in a directory it can reach, wherever the checkout is.
if [ "$(id -u)" = 0 ] && command -v setpriv >/dev/null && id nobody >/dev/null 2>&1; then
  reachable_copy "$BIN/vantorel-console"
  own_sock=$sock
  sock=$REACHABLE_BIN/node1.sock
  start_waiting other
  wait_socket || fail "no socket for the other user's test"
  as_nobody() { setpriv --reuid=nobody --regid=nogroup --clear-groups env TERM=xterm "$REACHABLE_BIN/vantorel-console" "$sock"; }
  set +e
  as_nobody >"$WORK/nobody1.out" 2>"$WORK/nobody1.err" </dev/null
  code=$?
  set -e
  [ "$code" -ne 0 ] || fail "another user attached through mode 0600"
  grep -qF 'Permission denied' "$WORK/nobody1.err" || fail "another user, mode 0600: $(cat "$WORK/nobody1.err")"
  chmod 666 "$sock"
  set +e
  as_nobody >"$WORK/nobody2.out" 2>"$WORK/nobody2.err" </dev/null
  code=$?
  set -e
  [ "$code" -ne 0 ] || fail "another user attached through an opened mode"
  grep -qF 'the door refused this console' "$WORK/nobody2.err" || fail "another user, mode 0666: $(cat "$WORK/nobody2.err")"
  [ -s "$WORK/nobody2.out" ] && fail "the refused console drew something: $(cat "$WORK/nobody2.out")"
  kill -0 "$door" 2>/dev/null || fail "the door ended at the refused connection"
  kill -TERM "$door"
  wait_until 20 ended "$door" || fail "the door did not end"
  [ -e "$sock" ] && fail "the socket is left after SIGTERM"
  sock=$own_sock
fi

# A group allowed: mode 0660, the socket the group's.
group=$(id -gn)
export VANTOREL_CONSOLE_GROUP=$group
start_waiting group
wait_socket || fail "no socket with a group: $(cat "$WORK/group.err")"
[ "$(stat -c '%a %G' "$sock")" = "660 $group" ] || fail "with a group: $(stat -c '%a %G' "$sock")"
kill -TERM "$door"
wait_until 20 ended "$door" || fail "the door with a group did not end"
unset VANTOREL_CONSOLE_GROUP

# An unknown group is a setting that cannot be used.
export VANTOREL_CONSOLE_GROUP=no-such-group-here
run_quick nogroup
[ "$code" -eq 64 ] || fail "unknown group: exit code $code"
grep -qF 'VANTOREL_CONSOLE_GROUP=no-such-group-here: no such group' "$WORK/nogroup.err" ||
  fail "unknown group: $(cat "$WORK/nogroup.err")"
echo "console_socket: ok"
