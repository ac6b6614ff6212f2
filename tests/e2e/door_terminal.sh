#!/usr/bin/env bash
# Doors that a BBS starts from the terminal it runs in leave that terminal
# alone: two launchers at once on one terminal (a pseudo-terminal here) send
# it nothing and leave its mode as it was. With --console tty a door shows
# its local screen there, and the terminal is that door's alone: a second
# door asking for it is refused (exit 64, one line) while the first runs.
# A caller on that same terminal (DOOR.SYS: standard input and output) and
# the local screen there are refused together.
source "$(dirname "$0")/door_lib.bash"

unset VANTOREL_CONSOLE
for node in 1 2; do
  printf '0\r\n0\r\n38400\r\nSomebbs 1.0\r\n12\r\nJane Doe\r\nJDoe\r\n100\r\n54\r\n1\r\n%s\r\n' "$node" \
    >"$WORK/door32-$node.sys"
done
printf 'Need help<Enter><wait:20>q<Enter>' >"$WORK/keys.txt"
cp "$SOURCE/tests/bridge/drop_samples/DOOR-31.SYS" "$WORK/DOOR.SYS"

python3 - "$LAUNCHER" "$WORK" <<'PY' || fail "the terminal's checks"
import os, select, signal, subprocess, sys, termios, time

launcher, work = sys.argv[1], sys.argv[2]
master, slave = os.openpty()
before = termios.tcgetattr(slave)

def start(node, options, **env):
    environment = dict(os.environ, VANTOREL_SCREEN="%s/screen-%d.txt" % (work, node), **env)
    return subprocess.Popen([launcher, "--state", work + "/state", "--config", work + "/vantorel.toml"]
                            + options + ["%s/door32-%d.sys" % (work, node)],
                            stdin=slave, stdout=slave, stderr=subprocess.PIPE, env=environment)

written = bytearray()  # everything the terminal was sent

def drain(seconds):
    got = b""
    end = time.time() + seconds
    while time.time() < end:
        ready, _, _ = select.select([master], [], [], 0.05)
        if ready:
            got += os.read(master, 65536)
    written.extend(got)
    return got

def wait_for(door, what):
    deadline = time.time() + 60
    while door.poll() is None:
        if time.time() > deadline:
            door.kill()
            sys.exit(what + ": the door did not end")
        drain(0.05)
    return door.returncode, door.stderr.read().decode(errors="replace")

# Two doors at once, each a local session with the sysop's keys scripted.
doors = [start(n, [], VANTOREL_KEYS=work + "/keys.txt", VANTOREL_CLOCK="virtual") for n in (1, 2)]
for n, door in zip((1, 2), doors):
    code, err = wait_for(door, "node %d" % n)
    if code != 0 or err:
        sys.exit("node %d: exit code %d: %s" % (n, code, err))
drain(0.2)
if written:
    sys.exit("the doors wrote to the terminal: %r" % bytes(written[:200]))
if termios.tcgetattr(slave) != before:
    sys.exit("the doors changed the terminal's mode")
for n in (1, 2):
    if "Vantorel [v1.3]" not in open("%s/screen-%d.txt" % (work, n), encoding="utf-8").read():
        sys.exit("node %d: no door ran" % n)

# --console tty: the first door's view takes the terminal; a second one is
# refused while the first runs.
first = start(1, ["--console", "tty"], VANTOREL_CLOCK="real", TERM="xterm")
shown = b""
deadline = time.time() + 60
while b"Vantorel" not in shown:
    if time.time() > deadline or first.poll() is not None:
        sys.exit("--console tty: the view did not show the door; got %r" % shown[-200:])
    shown += drain(0.05)
second = start(2, ["--console", "tty"], TERM="xterm")
code, err = wait_for(second, "the second --console tty")
name = os.ttyname(slave)
expected = ("vantorel-door: %s: another door's console is on this terminal; give this one "
            "--console none or --console-dir DIR\n" % name)
if code != 64 or err != expected:
    sys.exit("the second --console tty: exit code %d: %r" % (code, err))
if first.poll() is not None:
    sys.exit("the first door ended")
first.send_signal(signal.SIGTERM)
code, err = wait_for(first, "--console tty")
if code != 143:
    sys.exit("--console tty: exit code %d: %s" % (code, err))
if termios.tcgetattr(slave) != before:
    sys.exit("--console tty: the terminal was not restored")
# The terminal is free again once that door has ended.
third = start(2, ["--console", "tty"], VANTOREL_KEYS=work + "/keys.txt", VANTOREL_CLOCK="virtual",
              TERM="xterm")
code, err = wait_for(third, "--console tty after the first")
if code != 0:
    sys.exit("--console tty after the first: exit code %d: %s" % (code, err))

# A DOOR.SYS caller is on standard input and output, here this terminal: the
# local screen cannot share it (both would read its keys and draw on it),
# however the console is asked for.
drain(0.2)
written.clear()
for options, env in ((["--console", "tty"], {}), ([], {"VANTOREL_CONSOLE": "tty"})):
    door = subprocess.Popen([launcher, "--state", work + "/state", "--config", work + "/vantorel.toml"]
                            + options + [work + "/DOOR.SYS"], stdin=slave, stdout=slave,
                            stderr=subprocess.PIPE, env=dict(os.environ, TERM="xterm", **env))
    code, err = wait_for(door, "DOOR.SYS with the console on the caller's terminal")
    expected = ("vantorel-door: the door's local screen and the caller's link (stdio) are on one "
                "terminal, %s; give the console a terminal of its own, --console-dir DIR or "
                "--console none\n" % os.ttyname(slave))
    if code != 64 or err != expected:
        sys.exit("DOOR.SYS, console %r %r: exit code %d: %r" % (options, env, code, err))
drain(0.2)
if written:
    sys.exit("DOOR.SYS with the console on the caller's terminal: it was sent %r" % bytes(written[:200]))
if termios.tcgetattr(slave) != before:
    sys.exit("DOOR.SYS with the console on the caller's terminal: its mode changed")
PY

# Both options for one console are a contradiction.
code=0
"$LAUNCHER" --state "$WORK/state" --config "$WORK/vantorel.toml" --console tty --console-dir "$WORK/c" \
  "$WORK/door32-1.sys" </dev/null 2>"$WORK/err.txt" || code=$?
[ "$code" -eq 64 ] || fail "--console tty with --console-dir: exit code $code"
[ "$(cat "$WORK/err.txt")" = "vantorel-door: --console tty and --console-dir: the door has one console" ] ||
  fail "--console tty with --console-dir: $(cat "$WORK/err.txt")"

echo "door_terminal: ok"
