#!/usr/bin/env bash
# One end signal to the whole process group (a BBS's kill -TERM -PGID,
# systemd's default stop) reaches the launcher and the door at once, and
# ends the door as one signal does: the door's exit code 128 + N, the screen
# dump, the trace's end, and the stdio caller's terminal (a pseudo-terminal)
# left in the mode it had before the door.
source "$(dirname "$0")/door_lib.bash"

door32_sys "$WORK/door32.sys" 2
for signal in TERM HUP INT; do
  rm -f "$WORK/trace.txt" "$WORK/screen.txt"
  VANTOREL_CLOCK=real VANTOREL_TRACE=$WORK/trace.txt VANTOREL_SCREEN=$WORK/screen.txt \
    python3 - "$signal" "$LAUNCHER" --state "$WORK/state" --config "$WORK/vantorel.toml" --link stdio \
    "$WORK/door32.sys" <<'PY' || fail "SIG$signal: the group's end"
import os, select, signal, subprocess, sys, termios, time, tty

name, command = sys.argv[1], sys.argv[2:]
number = getattr(signal, "SIG" + name)
master, slave = os.openpty()
before = termios.tcgetattr(slave)
# The launcher leads a process group of its own, as under a BBS or systemd.
door = subprocess.Popen(command, stdin=slave, stdout=slave, stderr=subprocess.PIPE,
                        start_new_session=True)
got = b""
deadline = time.time() + 60
while b"Vantorel" not in got or termios.tcgetattr(slave) == before:
    if time.time() > deadline or door.poll() is not None:
        sys.exit("the door did not show its frame in raw mode; got %r" % got[-200:])
    ready, _, _ = select.select([master], [], [], 0.05)
    if ready:
        got += os.read(master, 65536)
os.killpg(door.pid, number)
deadline = time.time() + 60
while door.poll() is None:
    if time.time() > deadline:
        door.kill()
        sys.exit("the door did not end")
    ready, _, _ = select.select([master], [], [], 0.05)
    if ready:
        os.read(master, 65536)
err = door.stderr.read().decode(errors="replace")
if door.returncode != 128 + number:
    sys.exit("exit code %d: %s" % (door.returncode, err))
if termios.tcgetattr(slave) != before:
    sys.exit("the caller's terminal was left in another mode")
PY
  tail -n 1 "$WORK/trace.txt" | grep -Eq "^[0-9]+\.[0-9]{3} exit $((128 + $(kill -l "$signal")))$" ||
    fail "SIG$signal: the trace ends with '$(tail -n 1 "$WORK/trace.txt")'"
  head -n 1 "$WORK/screen.txt" | grep -q '^screen 25 rows, cursor ' || fail "SIG$signal: no screen dump"
  grep -q 'Vantorel \[v1.3\]' "$WORK/screen.txt" || fail "SIG$signal: the screen dump misses the frame"
done

# Another signal while that end is under way still ends the door at once:
# the door is held stopped until both are there, the launcher's SIGTERM and
# a SIGHUP of its own.
printf 'Need help<Enter><wait:120>' >"$WORK/caller.txt"
rm -f "$WORK/trace.txt"
VANTOREL_CLOCK=real VANTOREL_TRACE=$WORK/trace.txt "$LAUNCHER" --state "$WORK/state" \
  --config "$WORK/vantorel.toml" --link "script:$WORK/caller.txt" "$WORK/door32.sys" </dev/null &
launched=$!
STARTED+=("$launched")
wait_until 30 grep -qs ' carrier 1$' "$WORK/trace.txt" || fail "two signals: the door did not start"
door=$(door_of "$launched")
STARTED+=("$door")
stop_process "$door"
kill -TERM "$launched"
kill -HUP "$door"
pending() { awk '/^ShdPnd/ {print $2}' "/proc/$door/status"; }
wait_until 30 eval '[ "$(pending)" = 0000000000004001 ]' || fail "two signals: pending $(pending)"
kill -CONT "$door"
code=0
wait "$launched" || code=$?
[ "$code" -eq 143 ] || [ "$code" -eq 129 ] || fail "two signals: exit code $code"
! grep -q ' exit ' "$WORK/trace.txt" || fail "two signals: the second waited for the ordinary end"

echo "door_group_signal: ok"
