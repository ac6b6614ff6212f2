#!/usr/bin/env bash
# The door's output leaves its links in batches; at every end of the program
# nothing it sent is lost or reordered. On the real clock, on a socket the BBS
# hands over (fd:N, out= capturing what the door sent): the kit's own end
# (the sysop's Alt-H), a signal from the BBS in the middle of a stream of
# macros (unpaced, and paced so that the driver still holds bytes), and the
# caller hanging up in the middle of that stream. The caller must receive
# exactly what the door sent, or, after its hang-up, a beginning of it.
source "$(dirname "$0")/link_lib.bash"

macro='Stream of the sysop macro 0123456789 abcdefghijklmnopqrstuvwxyz!'
macros=""
for i in $(seq 1 400); do macros+="<Shift-F1>"; done

# peer.py MODE RECEIVED SETTING -- DOOR...: the caller on a socketpair.
# own: read until the door ends by itself. signal: send SIGTERM to the door
# once 8000 bytes of the stream have come, then read the rest. hangup: close
# the caller's side once 8000 bytes have come. Exit code: the door's.
cat >"$WORK/peer.py" <<'EOF'
import os, select, signal, socket, subprocess, sys, time
mode, received, setting = sys.argv[1], sys.argv[2], sys.argv[3]
cmd = sys.argv[sys.argv.index("--") + 1:]
door_end, caller = socket.socketpair()
env = dict(os.environ, VANTOREL_COM1=setting.replace("{fd}", str(door_end.fileno())))
door = subprocess.Popen(cmd, env=env, pass_fds=[door_end.fileno()])
got = b""
deadline = time.time() + 60
start = None
while time.time() < deadline:
    if select.select([caller], [], [], 0.05)[0]:
        data = caller.recv(65536)
        if not data:
            break
        got += data
    elif door.poll() is not None:
        break  # ended, and nothing more is on the way
    if start is None and b"Stream of" in got:
        start = got.index(b"Stream of")
    if start is not None and len(got) - start >= 8000 and mode != "own":
        if mode == "signal":
            door.send_signal(signal.SIGTERM)
            mode = "signalled"
        elif mode == "hangup":
            caller.close()
            break
else:
    door.kill()
    sys.exit("peer: timed out with %d bytes" % len(got))
open(received, "wb").write(got)
try:
    sys.exit(door.wait(timeout=60))
except subprocess.TimeoutExpired:
    door.kill()
    sys.exit("peer: the door did not end")
EOF

run() {  # MODE EXPECTED-CODE OPTIONS KEYS
  rm -rf "$WORK/bbs" "$WORK/sent.bin" "$WORK/received.bin" "$WORK/trace.txt"
  make_node --macro "1=$macro"
  door_env unused
  printf '%s' "$4" >"$WORK/keys.txt"
  export VANTOREL_KEYS=$WORK/keys.txt
  code=0
  (cd "$NODE_DIR" && python3 "$WORK/peer.py" "$1" "$WORK/received.bin" \
    "fd:{fd},out=$WORK/sent.bin$3" -- "$DOOR" 1 2>"$WORK/door.err") || code=$?
  [ "$code" -eq "$2" ] || fail "$1$3: exit code $code: $(cat "$WORK/door.err")"
  [ -s "$WORK/sent.bin" ] || fail "$1$3: nothing was sent"
}

# The kit's own end: every byte, in order.
run own 0 "" "<wait:0.5><Alt-H>"
cmp -s "$WORK/sent.bin" "$WORK/received.bin" || fail "own end: the caller did not get every byte sent"
expect_trace kept
expect_shutdown_record 0

# A signal in the middle of the stream, with and without pace.
for options in "" ",pace,rate=38400"; do
  run signal 143 "$options" "<wait:0.5><F1><wait:0.2>$macros"
  cmp -s "$WORK/sent.bin" "$WORK/received.bin" ||
    fail "signal$options: the caller got $(wc -c <"$WORK/received.bin") of $(wc -c <"$WORK/sent.bin") bytes sent"
  grep -qF "$macro" "$WORK/received.bin" || fail "signal$options: no macro came"
done

# The caller hangs up in the middle: what came is the beginning of what the
# door sent, and the door saw the carrier drop.
run hangup 0 "" "<wait:0.5><F1><wait:0.2>$macros"
received=$(wc -c <"$WORK/received.bin")
[ "$(wc -c <"$WORK/sent.bin")" -ge "$received" ] || fail "hang-up: more received than sent"
cmp -s -n "$received" "$WORK/sent.bin" "$WORK/received.bin" ||
  fail "hang-up: what the caller got is not the beginning of what was sent"
expect_trace lost
echo "link_ends: ok"
