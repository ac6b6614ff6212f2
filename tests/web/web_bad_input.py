"""Bad input to the web console, against a real vantorel-web and real doors:
a request line of a megabyte, malformed, binary, oversized and badly framed
WebSocket messages, a browser that never reads while its door writes without
pause, a flood of keys, and console sockets that answer garbage. Each gets a
clear end of its own connection; nothing crashes, the doors and their
callers go on as before, and the web console goes on serving the others."""
import os
import struct
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from web_harness import WebSocketClient, fail, http_request, login, run, unix_server, wait_until  # noqa: E402

PASSWORD = "pw for bad input"


def frame(t, payload=b""):
    return bytes([ord(t)]) + struct.pack("<H", len(payload)) + payload


def text(s):
    b = s.encode()
    return struct.pack("<H", len(b)) + b


class FakeDoor:
    """A console socket that answers with what `talk(kind)` gives for a
    watcher ('W') or a viewer ('V')."""

    def __init__(self, path, talk):
        self.talk = talk
        self.conns = []
        self.sock = unix_server(path, self._one, self.conns)

    def _one(self, c):
        try:
            kind = c.recv(3)[:1]
            c.sendall(self.talk(kind))
            while c.recv(4096):
                pass
        except OSError:
            pass

    def close(self):
        self.sock.close()
        for c in self.conns:
            c.close()


def serving(w, cookie):
    status = http_request(w.base, "GET", "/app.js", {"Cookie": cookie})[0]
    if status != 200:
        fail("vantorel-web does not serve any more: %d" % status)


def echo_works(caller, door, token):
    caller.send(token)
    caller.wait_for(token, 10)
    if door.poll() is not None:
        fail("the door ended")


def test(w):
    w.set_password(PASSWORD)
    w.web()
    door1, caller1, _ = w.node(1, "Caller One", tones=False)
    door2, caller2, _ = w.node(2, "Caller Two", tones=False)
    caller1.wait_for(b"Reason:")
    caller2.wait_for(b"Reason:")
    cookie = [c for c in login(w.base, PASSWORD)[2]][0].split(";")[0]

    # A request line of a megabyte: refused, the connection ends.
    status, headers, _, _ = http_request(w.base, "GET", "", raw=b"GET /" + b"a" * (1 << 20) + b" HTTP/1.1\r\n\r\n")
    if status not in (400, 414, 431):
        fail("a megabyte request line: %d" % status)
    status, _, _, _ = http_request(w.base, "GET", "", raw=b"GET / HTTP/1.1\r\nHost: x\r\nX: " + b"b" * 100000 +
                                   b"\r\n\r\n")
    if status not in (400, 431):
        fail("a header of 100 KB: %d" % status)
    status, _, _, _ = http_request(w.base, "GET", "", raw=b"\x16\x03\x01garbage\r\n\r\n")
    if status != 400:
        fail("garbage for a request: %d" % status)
    status, _, _, _ = http_request(w.base, "POST", "/login", {"Content-Type": "application/x-www-form-urlencoded"},
                                   b"password=" + b"x" * 100000)
    if status != 413:
        fail("a login of 100 KB: %d" % status)
    serving(w, cookie)

    # Malformed WebSocket messages: each closes its own connection.
    cases = [("not JSON", lambda ws: ws.send_frame(1, b"{not json")),
             ("not an object", lambda ws: ws.send_frame(1, b"[1,2,3]")),
             ("an unknown message", lambda ws: ws.send_json({"t": "format-disk"})),
             ("an unknown key", lambda ws: ws.send_json({"t": "key", "k": "F99"})),
             ("a node out of range", lambda ws: ws.send_json({"t": "attach", "node": 1e12})),
             ("binary", lambda ws: ws.send_frame(2, b"\x00\x01")),
             ("bad UTF-8", lambda ws: ws.send_frame(1, b'{"t":"text","s":"\xff\xfe"}')),
             ("oversized", lambda ws: ws.send_frame(1, b'{"t":"text","s":"' + b"y" * 200000 + b'"}')),
             ("unmasked", lambda ws: ws.send_frame(1, b'{"t":"detach"}', mask=False)),
             ("reserved bits", lambda ws: ws.send_frame(1, b'{"t":"detach"}', rsv=7)),
             ("a bad opcode", lambda ws: ws.send_frame(5, b"x"))]
    for what, send in cases:
        ws = WebSocketClient(w.base, cookie=cookie, origin=w.base)
        if ws.status != 101:
            fail("%s: no WebSocket (%d)" % (what, ws.status))
        ws.messages_until("the list", lambda m: m["t"] == "list")
        send(ws)
        code = ws.wait_closed(10)
        if code not in (None, 1002, 1007, 1008, 1009):
            fail("%s: closed with %r" % (what, code))
        ws.close()
    serving(w, cookie)
    echo_works(caller1, door1, b"ok1")

    # A browser that never reads while its door writes without pause: the
    # door and its caller never wait for it, and it is dropped.
    stalled = WebSocketClient(w.base, cookie=cookie, origin=w.base, rcvbuf=4096)
    stalled.send_json({"t": "attach", "node": 1})
    stalled.send_json({"t": "key", "k": "Enter"})
    stalled.send_json({"t": "key", "k": "F1"})
    caller1.wait_for(b"How can I help you?")
    # Dropped: vantorel-web no longer holds its end of the connection (seen
    # from outside, without reading, which would let it go on). The caller
    # writes on into the chat meanwhile, never waiting for an echo.
    mine = stalled.sock.getsockname()[1]
    web_port = int(w.base.rsplit(":", 1)[1])

    def dropped():
        out = subprocess.run(["ss", "-tanpH", "( sport = :%d and dport = :%d )" % (web_port, mine)],
                             capture_output=True, text=True).stdout
        return "vantorel-web" not in out
    if dropped():
        fail("ss does not show vantorel-web's connections")
    line = b"The caller writes a long line into the chat, which scrolls it up %04d\r"
    deadline = time.time() + 120
    i = 0
    while not dropped():
        if time.time() > deadline:
            fail("the browser that never reads was not dropped")
        started = time.time()
        echo = line % i
        i += 1
        caller1.send(echo)
        caller1.wait_for(echo[:-1], 10)
        if time.time() - started > 5:
            fail("the caller waited %.1f s for an echo" % (time.time() - started))
        time.sleep(0.05)  # a typist's pace: the test's loop, not a wait for a result
    serving(w, cookie)
    echo_works(caller1, door1, b"still here")

    # A flood of keys: the door and its caller go on, the console too.
    flood = WebSocketClient(w.base, cookie=cookie, origin=w.base)
    flood.send_json({"t": "attach", "node": 2})
    flood.messages_until("node 2's screen", lambda m: m["t"] == "screen")
    payload = b'{"t":"text","s":"x"}'
    for _ in range(20000):
        flood.send_frame(1, payload)
    caller2.wait_for(b"x", 30)
    # The door still answers its caller at once: keys past a sysop's pace
    # were dropped, never queued up in front of the door.
    started = time.time()
    caller2.send(b"\x08")
    caller2.wait_for(b"\x08 \x08", 30)
    if time.time() - started > 10:
        fail("the caller's key waited %.1f s behind the flood" % (time.time() - started))
    serving(w, cookie)
    if door2.poll() is not None:
        fail("node 2's door ended under the flood")
    flood.close()

    # Console sockets that answer garbage: dropped, never listed; a viewer of
    # a socket whose screen cannot be read is told so.
    garbage = FakeDoor(os.path.join(w.sockets, "node9.sock"), lambda kind: os.urandom(5000))
    bad_activity = FakeDoor(os.path.join(w.sockets, "node8.sock"),
                            lambda kind: frame("H", b"\x01" + text("8")) + frame("A", b"\x02\x00"))
    good_activity = frame("H", b"\x01" + text("7")) + frame("A", b"\x02" + struct.pack("<i", 600) + text("Fake") +
                                                         text("why")) + frame("Z", b"later")
    bad_screen = FakeDoor(os.path.join(w.sockets, "node7.sock"),
                          lambda kind: good_activity if kind == b"W" else
                          frame("H", b"\x01" + text("7")) + frame("S", b"\x19\xff\xff\x10\x00"))
    ws = WebSocketClient(w.base, cookie=cookie, origin=w.base)
    m = ws.messages_until("node 7 in the list", lambda m: m["t"] == "list" and 7 in [n["node"] for n in m["nodes"]])
    time.sleep(0)  # the list is read as it comes
    ws.send_json({"t": "attach", "node": 7})
    m = ws.messages_until("node 7's viewer refused", lambda m: m["t"] == "gone")
    if m["node"] != 7 or "cannot be read" not in m["why"]:
        fail("node 7: %r" % m)
    ws.send_json({"t": "detach"})
    m = ws.messages_until("a list", lambda m: m["t"] == "list")
    listed = [n["node"] for n in m["nodes"]]
    if 8 in listed or 9 in listed or 1 not in listed or 2 not in listed:
        fail("the list with sockets of garbage: %r" % listed)
    for f in (garbage, bad_activity, bad_screen):
        f.close()
    serving(w, cookie)
    if door2.poll() is not None:
        fail("node 2's door ended")
    if w.web_process.poll() is not None:
        fail("vantorel-web ended")
    for d in (door1, door2):
        d.terminate()
        d.wait(30)
    print("web_bad_input: ok")


run(test)
