#!/usr/bin/env bash
# vantorel-console against servers that are not what a door should be
# (console_fake_door.py), the real program in a terminal (a pty): a hostile
# node name in the hello, and in a second hello, reaches neither the
# terminal nor standard error as control bytes; a frozen door whose queue is
# full ends the attach after its time, saying so; a socket served by another
# user (setpriv, as root) is refused, naming that user.
source "$(dirname "$0")/link_lib.bash"
CONSOLE=$BIN/vantorel-console
[ -x "$CONSOLE" ] || fail "$CONSOLE is not built"
FAKE=$HERE/console_fake_door.py
export LANG=C.UTF-8 LC_ALL=C.UTF-8 TERM=xterm

# in_pty OUT ERR COMMAND...: COMMAND on a terminal of 80x25 of its own,
# everything it draws in OUT, its standard error in ERR; its exit code in
# $code. At most 30 s.
in_pty() {
  local out=$1 err=$2
  shift 2
  set +e
  python3 - "$out" "$err" "$@" <<'PY'
import os, pty, select, struct, sys, time, fcntl, termios
out, err, argv = sys.argv[1], sys.argv[2], sys.argv[3:]
pid, fd = pty.fork()
if pid == 0:
    e = os.open(err, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
    os.dup2(e, 2)
    os.execv(argv[0], argv)
fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
data = b""
end = time.time() + 30
timed_out = True
while time.time() < end:
    r, _, _ = select.select([fd], [], [], 0.2)
    if r:
        try:
            chunk = os.read(fd, 65536)
        except OSError:
            chunk = b""
        if not chunk:
            timed_out = False  # the terminal closed: the program is ending
            break
        data += chunk
if timed_out:
    os.kill(pid, 9)
_, status = os.waitpid(pid, 0)
open(out, "wb").write(data)
sys.exit(124 if timed_out else os.waitstatus_to_exitcode(status))
PY
  code=$?
  set -e
}

# No C1 control and no OSC in what the terminal got or in standard error:
# the console's own drawing never uses them.
no_controls() {  # no_controls FILE WHAT
  python3 - "$1" "$2" <<'PY' || exit 1
import sys
data = open(sys.argv[1], "rb").read().decode("utf-8", "replace")
bad = [hex(ord(c)) for c in data if 0x80 <= ord(c) <= 0x9F or c == "\u202e"]
if bad or "\x1b]" in data or "pwned" in data and "\x1b]0;pwned" in data:
    print("FAIL: %s: controls from the door reached it: %s %r" % (sys.argv[2], bad[:5], data[:200]), file=sys.stderr)
    sys.exit(1)
PY
}

start_fake() {  # start_fake MODE PATH [USER]: its process in $fake
  # Another user runs the system's python: root's own may be out of its reach.
  local run=(python3)
  [ $# -ge 3 ] && run=(setpriv --reuid="$3" --regid="$(id -g "$3")" --clear-groups /usr/bin/python3)
  mkfifo "$WORK/fake.in.$1"
  "${run[@]}" "$FAKE_COPY" "$1" "$2" <"$WORK/fake.in.$1" >"$WORK/fake.out.$1" 2>"$WORK/fake.err.$1" &
  fake=$!
  STARTED+=("$fake")
  exec {fake_in}>"$WORK/fake.in.$1"
  local i
  for i in $(seq 1 300); do
    grep -q ready "$WORK/fake.out.$1" 2>/dev/null && return 0
    kill -0 "$fake" 2>/dev/null || break
    sleep 0.1
  done
  fail "the fake door ($1) did not start: $(cat "$WORK/fake.err.$1")"
}

# The fake door this user runs; another user's runs from a copy it can reach.
FAKE_COPY=$FAKE

# A hostile hello: the console draws the screen, says the end, and nothing
# of the node name's controls gets through.
start_fake hostile "$WORK/hostile.sock"
in_pty "$WORK/hostile.tty" "$WORK/hostile.err" "$CONSOLE" "$WORK/hostile.sock"
[ "$code" -eq 0 ] || fail "hostile: exit code $code: $(cat "$WORK/hostile.err")"
no_controls "$WORK/hostile.tty" "the terminal"
no_controls "$WORK/hostile.err" "standard error"
expected='vantorel-console: the door on node ?]0;pwned??[2J?31m???N1 has ended (exit code 0)'
[ "$(cat "$WORK/hostile.err")" = "$expected" ] || fail "hostile: standard error is: $(cat -v "$WORK/hostile.err")"
grep -q again "$WORK/hostile.err" && fail "hostile: the second hello changed the name"
exec {fake_in}>&-

# A frozen door with its queue full: the attach gives up after its time.
start_fake frozen "$WORK/frozen.sock"
python3 -c '
import socket, sys, time
held = []
for i in range(64):
    s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    s.setblocking(False)
    try:
        s.connect(sys.argv[1])
    except BlockingIOError:
        break
    held.append(s)
print("held", len(held), flush=True)
sys.stdin.read()
' "$WORK/frozen.sock" <"$WORK/fake.in.frozen" >"$WORK/filler.out" &
STARTED+=($!)
for i in $(seq 1 300); do grep -q held "$WORK/filler.out" 2>/dev/null && break; sleep 0.1; done
grep -q held "$WORK/filler.out" || fail "the frozen door's queue was not filled"
in_pty "$WORK/frozen.tty" "$WORK/frozen.err" "$CONSOLE" "$WORK/frozen.sock"
[ "$code" -eq 1 ] || fail "frozen: exit code $code: $(cat "$WORK/frozen.err")"
[ "$(cat "$WORK/frozen.err")" = "vantorel-console: $WORK/frozen.sock: the door does not answer (its console's queue stays full)" ] ||
  fail "frozen: standard error is: $(cat "$WORK/frozen.err")"
exec {fake_in}>&-

# Another user's server: refused before a byte is drawn, naming the user.
if [ "$(id -u)" = 0 ] && command -v setpriv >/dev/null && id nobody >/dev/null 2>&1; then
  # The other user's server and its socket are in a directory it can
  # reach, wherever the checkout (and so the work directory) is.
  reachable_dir || fail "no directory the other user can reach"
  FAKE_COPY=$REACHABLE/console_fake_door.py
  cp "$FAKE" "$FAKE_COPY"
  chmod 644 "$FAKE_COPY"
  shared=$REACHABLE/shared
  mkdir -m 1777 "$shared"
  start_fake plain "$shared/node7.sock" nobody
  in_pty "$WORK/other.tty" "$WORK/other.err" "$CONSOLE" "$shared/node7.sock"
  [ "$code" -eq 1 ] || fail "another user: exit code $code: $(cat "$WORK/other.err")"
  [ "$(cat "$WORK/other.err")" = "vantorel-console: $shared/node7.sock: served by nobody (uid $(id -u nobody)), not by this user, root or the console group: refused" ] ||
    fail "another user: standard error is: $(cat "$WORK/other.err")"
  # The console group lets a door of that group's users in.
  VANTOREL_CONSOLE_GROUP=$(id -g nobody) in_pty "$WORK/group.tty" "$WORK/group.err" "$CONSOLE" "$shared/node7.sock"
  [ "$code" -eq 0 ] || fail "the console group: exit code $code: $(cat "$WORK/group.err")"
  [ "$(cat "$WORK/group.err")" = "vantorel-console: the door on node 7 has ended (exit code 0)" ] ||
    fail "the console group: standard error is: $(cat "$WORK/group.err")"
  exec {fake_in}>&-
fi
echo "console_fake_door: ok"
