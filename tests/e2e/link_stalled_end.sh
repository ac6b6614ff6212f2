#!/usr/bin/env bash
# A caller who stays connected but stops reading does not hold the end of
# the program: the BBS's SIGTERM ends the door within a few seconds, in
# order (trace, screen dump, exit code 143), the bytes the link could not
# take are dropped and the trace says how many, and everything that did
# leave the driver reached the caller.
source "$(dirname "$0")/link_lib.bash"

# The sysop answers the page at once (F1) and types in the chat, far more
# than the socket, the link and the driver hold while the caller reads
# nothing; every character is echoed to the caller.
make_node
printf 'help<Enter><F1>%s' "$(head -c 20000 /dev/zero | tr '\0' 'M')" >"$WORK/keys.txt"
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
    proc = subprocess.Popen([door, "1"], cwd=node_dir, env=env,
                            pass_fds=[door_end.fileno()], stdout=subprocess.DEVNULL, stderr=err)

# The door cannot send another byte once what waits in the socket reaches
# its send buffer's size; the caller never reads, so that lasts.
limit = door_end.getsockopt(socket.SOL_SOCKET, socket.SO_SNDBUF)
def queued():
    return struct.unpack("i", fcntl.ioctl(door_end.fileno(), termios.TIOCOUTQ, b"\0\0\0\0"))[0]
deadline = time.time() + 60
while queued() < limit:
    assert proc.poll() is None, "the door ended by itself"
    if time.time() > deadline:
        proc.kill()
        raise AssertionError("the socket never filled (%d of %d)" % (queued(), limit))
    time.sleep(0.02)

proc.send_signal(signal.SIGTERM)
try:
    code = proc.wait(timeout=60)
except subprocess.TimeoutExpired:
    proc.kill()
    raise AssertionError("the door did not end after SIGTERM")
assert code == 143, "exit code %d" % code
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
# What reached the caller is what left the driver (out=), but for what the
# link itself had to drop at the end: the bytes of one of the drops traced.
python3 - "$WORK/sent.bin" "$WORK/received.bin" "$trace" <<'PY' || fail "bytes lost or mixed"
import re, sys
sent = open(sys.argv[1], "rb").read()
received = open(sys.argv[2], "rb").read()
drops = [int(n) for n in re.findall(r" COM1 dropped (\d+) bytes at end", open(sys.argv[3]).read())]
assert received and sent.startswith(received), (len(sent), len(received))
assert len(sent) - len(received) in [0] + drops, (len(sent), len(received), drops)
assert b"M" * 200 in received
PY
echo "link_stalled_end: ok"
