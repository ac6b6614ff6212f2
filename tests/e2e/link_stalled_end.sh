#!/usr/bin/env bash
# A caller who stays connected but stops reading does not hold the end of
# the program: the BBS's SIGTERM ends the door within a few seconds, in
# order (trace, screen dump, exit code 143), the bytes the link could not
# take are dropped and the trace says how many, and everything that did
# leave the driver reached the caller.
source "$(dirname "$0")/link_lib.bash"

# The sysop sends a macro of 60 characters over and over (local keys), far
# more than the socket and the driver's buffer hold while the caller reads
# nothing.
macro=$(printf 'M%.0s' $(seq 1 60))
make_node --macro "1=$macro"
keys=""
for i in $(seq 1 200); do keys+="<Shift-F1>"; done
printf '%s' "$keys" >"$WORK/keys.txt"
door_env "fd:N"  # the descriptor is made below
export VANTOREL_KEYS=$WORK/keys.txt VANTOREL_SCREEN=$WORK/screen.txt

python3 - "$DOOR" "$NODE_DIR" "$WORK" <<'PY' || fail "the stalled caller"
import fcntl, os, signal, socket, struct, subprocess, sys, termios, time
door, node_dir, work = sys.argv[1:4]
door_end, caller = socket.socketpair()
# A small socket, so that it is full long before the sysop's macros end.
door_end.setsockopt(socket.SOL_SOCKET, socket.SO_SNDBUF, 8192)
env = dict(os.environ, VANTOREL_COM1="fd:%d,out=%s/sent.bin" % (door_end.fileno(), work),
           VANTOREL_TRACE=work + "/trace.txt", VANTOREL_CONSOLE="none")
with open(work + "/door.err", "wb") as err:
    proc = subprocess.Popen(["timeout", "60", door, "1"], cwd=node_dir, env=env,
                            pass_fds=[door_end.fileno()], stdout=subprocess.DEVNULL, stderr=err)

# The door cannot send another byte once what waits in the socket reaches
# its send buffer's size; the caller never reads, so that lasts.
limit = door_end.getsockopt(socket.SOL_SOCKET, socket.SO_SNDBUF)
def queued():
    return struct.unpack("i", fcntl.ioctl(door_end.fileno(), termios.TIOCOUTQ, b"\0\0\0\0"))[0]
deadline = time.time() + 60
while queued() < limit:
    assert proc.poll() is None, "the door ended by itself"
    assert time.time() < deadline, "the socket never filled (%d of %d)" % (queued(), limit)
    time.sleep(0.02)

proc.send_signal(signal.SIGTERM)
code = proc.wait(timeout=60)
assert code == 143, "exit code %d" % code  # timeout passes the door's code on
# Now the caller reads what reached it: all the driver let go, nothing else.
caller.setblocking(False)
got = b""
while True:
    try:
        data = caller.recv(65536)
    except BlockingIOError:
        break
    if not data:
        break
    got += data
open(work + "/received.bin", "wb").write(got)
PY

trace=$WORK/trace.txt
grep -q '^[0-9.]* COM1 dropped [1-9][0-9]* bytes at end$' "$trace" ||
  fail "no drop traced: $(tail -n 5 "$trace")"
last=$(tail -n 1 "$trace")
[[ "$last" =~ ^[0-9]+\.[0-9]{3}\ exit\ 143$ ]] || fail "the trace ends with '$last'"
head -n 1 "$WORK/screen.txt" | grep -q '^screen 25 rows' || fail "no screen dump"
cmp -s "$WORK/sent.bin" "$WORK/received.bin" ||
  fail "the caller got $(wc -c <"$WORK/received.bin") bytes, $(wc -c <"$WORK/sent.bin") left the driver"
[ -s "$WORK/received.bin" ] || fail "nothing reached the caller"
echo "link_stalled_end: ok"
