#!/usr/bin/env bash
# vantorel-fossil waiting for its caller on tcp-listen: a telnet client of
# the distribution calls in with the telnet option (a 255 typed and echoed
# reaches the client as one 255, negotiation never reaches the door as keys,
# Enter arrives as CR), later callers are refused, and the client hanging up
# is carrier loss; on the virtual clock a session the kit ends itself sends
# every byte and then closes the connection; with utf8 a UTF-8 terminal types
# and sees CP437 text.
source "$(dirname "$0")/link_lib.bash"
command -v telnet >/dev/null || fail "no telnet client"

wait_door() {  # the door's exit code must be 0
  local code=0
  wait "$DOOR_PID" || code=$?
  [ "$code" -eq 0 ] || fail "door exit code $code: $(cat "$WORK/door.err")"
}

# 1. Telnet, real clock. A port that turns out to be taken meanwhile is
#    retried with another.
make_node
start_listening "tcp-listen:127.0.0.1:{port},telnet,out=$WORK/sent.bin" || true
wait_listening "$port" || fail "the door does not listen: $(cat "$WORK/door.err")"

mkfifo "$WORK/keys"
telnet 127.0.0.1 "$port" <"$WORK/keys" >"$WORK/client.out" 2>"$WORK/client.err" &
STARTED+=("$!")
exec 3>"$WORK/keys"
wait_for_text "$WORK/client.out" 'WAiTiNG FOR iNPUT' || fail "no prompt at the client"

python3 - "$port" <<'PY' || fail "a second caller was not refused"
import socket, sys
try:
    socket.create_connection(("127.0.0.1", int(sys.argv[1])), timeout=5).close()
except ConnectionRefusedError:
    sys.exit(0)
sys.exit(1)
PY

printf 'ab\377c\r\n' >&3
wait_for_text "$WORK/client.out" 'SYSOP iS UNAVAiLABLE' || fail "the page did not run"
# The client hangs up only once the question after the message has reached
# it whole: the door then waits for the answer and sends nothing more. The
# client quits at the end of its input without showing what is still on
# the way, so a hang-up earlier would lose the tail of the door's bytes.
wait_for_text "$WORK/client.out" $'\e[36muit\e[35m? \e[37m' || fail "no question to page again"
exec 3>&-  # the caller hangs up
wait_door
expect_trace lost
expect_shutdown_record 1

# What the door sent, and what the client shows after its own banner, are
# the same bytes: the 255 of the echo once on both sides, nothing lost.
python3 - "$WORK/sent.bin" "$WORK/client.out" <<'PY' || fail "the client did not get the door's bytes"
import sys
sent = open(sys.argv[1], "rb").read()
shown = open(sys.argv[2], "rb").read()
if not (shown.endswith(sent) and len(shown) - len(sent) < 200):
    # Where the two part, counted from their ends, for the failure report.
    same = 0
    while same < min(len(sent), len(shown)) and sent[-1 - same] == shown[-1 - same]:
        same += 1
    raise AssertionError("sent %d, shown %d, same last %d bytes; sent %r, shown %r" % (
        len(sent), len(shown), same, sent[-same - 60:len(sent) - same + 10],
        shown[-same - 60:len(shown) - same + 10]))
# The reason echoed as typed, then the line end and the next cursor move:
# no negotiation byte was taken for a key, the LF after CR was not a key.
assert b"\x1b[4;14Hab\xffc\r\n\x1b[8;40H" in sent, sent[-400:]
PY

# 2. No telnet, virtual clock: the caller says nothing; after 300 emulated
#    seconds the kit ends the session, drains the driver and closes.
rm -rf "$WORK/bbs" "$WORK/sent.bin"
make_node
export VANTOREL_CLOCK=virtual
start_listening "tcp-listen:{port},out=$WORK/sent.bin" || true
python3 - "$port" "$WORK/received.bin" <<'PY' || fail "caller on the virtual clock"
import socket, sys
s = socket.create_connection(("127.0.0.1", int(sys.argv[1])), timeout=30)
got = b""
while True:
    d = s.recv(65536)
    if not d:
        break  # the program closed the connection at its end
    got += d
open(sys.argv[2], "wb").write(got)
PY
wait_door
expect_trace kept
expect_shutdown_record 0
[ -s "$WORK/sent.bin" ] || fail "nothing was sent"
cmp -s "$WORK/sent.bin" "$WORK/received.bin" || fail "the caller did not get every byte sent"
unset VANTOREL_CLOCK

# 3. utf8, real clock: a UTF-8 terminal types a reason with CP437 letters
#    and a character CP437 has not; the door gets CP437 (the capture holds
#    the door's bytes), the caller sees UTF-8, the blocks of the page too.
rm -rf "$WORK/bbs" "$WORK/sent.bin"
make_node
start_listening "tcp-listen:{port},utf8,out=$WORK/sent.bin" || true
python3 - "$port" "$WORK/received.bin" <<'PY' || fail "UTF-8 caller"
import socket, sys, time
s = socket.create_connection(("127.0.0.1", int(sys.argv[1])), timeout=30)
got = b""
def until(text):
    global got
    deadline = time.time() + 30
    while text not in got:
        assert time.time() < deadline, got[-200:]
        got += s.recv(65536)
until(b"WAiTiNG FOR iNPUT")
s.sendall("é中─\r".encode())
until("SYSOP iS UNAVAiLABLE".encode())
s.close()
open(sys.argv[2], "wb").write(got)
PY
wait_door
expect_trace lost
python3 - "$WORK/sent.bin" "$WORK/received.bin" <<'PY' || fail "UTF-8 conversion"
import sys
sent = open(sys.argv[1], "rb").read()
received = open(sys.argv[2], "rb").read()
assert b"\x1b[4;14H\x82\xc4\r\n" in sent, sent[-300:]  # the echo, in CP437
assert b"\xdb" in sent  # a block of the page
utf8 = b"".join(bytes([b]) if b < 128 else bytes([b]).decode("cp437").encode() for b in sent)
assert utf8.startswith(received), (len(received), len(utf8))
assert "é─".encode() in received and "█".encode() in received
PY

# 4. An address that cannot be listened on: exit 64, naming the setting.
door_env "tcp-listen:192.0.2.1:$(free_port)"
code=0
(cd "$NODE_DIR" && timeout 60 "$DOOR" 1 >/dev/null 2>"$WORK/bad.err") || code=$?
[ "$code" -eq 64 ] || fail "unlistenable address: exit code $code"
grep -q '^VANTOREL_COM1=tcp-listen:192.0.2.1:[0-9]*: cannot listen' "$WORK/bad.err" ||
  fail "message: $(cat "$WORK/bad.err")"
echo "link_tcp_listen: ok"
