#!/usr/bin/env bash
# The real door's console socket with sixteen connections that never say
# what they are: the sysop's console still gets the hello and the screen at
# once, and the silent ones are let go after their few seconds.
source "$(dirname "$0")/link_lib.bash"

sock=$WORK/node1.sock
printf '<wait:900>' >"$WORK/caller.txt"
start_console_door "$sock" "script:$WORK/caller.txt" door
wait_until 20 test -S "$sock" || fail "no console socket: $(cat "$WORK/door.err")"

python3 - "$sock" <<'PY' || fail "the sysop's console was kept out"
import socket, struct, sys, time
path = sys.argv[1]

def frames(conn, want, seconds):
    """Reads frames until one of type `want` came; their types."""
    conn.settimeout(seconds)
    data, seen = b"", []
    end = time.time() + seconds
    while time.time() < end:
        try:
            chunk = conn.recv(65536)
        except socket.timeout:
            break
        if not chunk:
            break
        data += chunk
        while len(data) >= 3:
            n = struct.unpack("<H", data[1:3])[0]
            if len(data) < 3 + n:
                break
            seen.append(chr(data[0]))
            data = data[3 + n:]
        if want in seen:
            break
    return seen

silent = []
for i in range(16):
    s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    s.connect(path)
    silent.append(s)
    time.sleep(0.02)
viewer = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
viewer.connect(path)
viewer.sendall(b"V\x00\x00")
seen = frames(viewer, "S", 20)
if "H" not in seen or "S" not in seen:
    print("the viewer got %r" % seen, file=sys.stderr)
    sys.exit(1)
# Every silent one is closed by the door within its few seconds (some at
# once, to make room).
for s in silent:
    s.settimeout(20)
    try:
        while s.recv(65536):
            pass
    except socket.timeout:
        print("a silent connection was kept", file=sys.stderr)
        sys.exit(1)
    except ConnectionResetError:
        pass
# The viewer still has its place.
viewer.setblocking(False)
try:
    if viewer.recv(65536) == b"":
        print("the viewer was let go", file=sys.stderr)
        sys.exit(1)
except BlockingIOError:
    pass
PY
kill -0 "$door" 2>/dev/null || fail "the door ended: $(cat "$WORK/door.err")"
kill -TERM "$door"
for i in $(seq 1 400); do kill -0 "$door" 2>/dev/null || break; sleep 0.05; done
[ -e "$sock" ] && fail "the socket is left after SIGTERM"
echo "console_lockout: ok"
