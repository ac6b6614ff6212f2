"""vantorel-web against input no page of its own sends, with a real door
and its caller on the real clock: WebSocket messages that are malformed,
not the page's, or too big; a request line and a body of megabytes; console
sockets in the directory that answer garbage; a flood of keys; a browser
that stops reading. Each ends only the connection it came on, with a clear
end (a close code, an HTTP error, or the connection closed), vantorel-web
goes on serving, and the door and its caller see nothing of it; the door's
caller gets its echo while the browser that does not read holds the view,
and vantorel-web drops that browser."""
import os
import socket
import struct
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import web_harness  # noqa: E402
from web_harness import LIMIT, fail, run, wait_until  # noqa: E402
from web_wire import Ended, WireSocket, login_cookie, split_base  # noqa: E402

PASSWORD = "bad input test"

# (what, frame bytes given a WireSocket, the close codes that end it)
POLICY, PROTOCOL, BAD_UTF8, TOO_BIG = 1008, 1002, 1007, 1009
MALFORMED = [
    ("text that is not JSON", lambda ws: ws.frame(1, b"hello door"), {POLICY}),
    ("a binary message", lambda ws: ws.frame(2, b'{"t":"detach"}'), {POLICY}),
    ("a message of a type the page has not", lambda ws: ws.frame(1, b'{"t":"shutdown"}'), {POLICY}),
    ("JSON that is not an object", lambda ws: ws.frame(1, b'["attach",1]'), {POLICY}),
    ("an attach of node 0", lambda ws: ws.frame(1, b'{"t":"attach","node":0}'), {POLICY}),
    ("an attach of a node as text", lambda ws: ws.frame(1, b'{"t":"attach","node":"1"}'), {POLICY}),
    ("a key with no such name", lambda ws: ws.frame(1, b'{"t":"key","k":"F13"}'), {POLICY}),
    ("text that is a number", lambda ws: ws.frame(1, b'{"t":"text","s":5}'), {POLICY}),
    ("JSON cut short", lambda ws: ws.frame(1, b'{"t":"key","k":"F1'), {POLICY}),
    ("a text message that is not UTF-8", lambda ws: ws.frame(1, b'{"t":"text","s":"\xff\xfe"}'), {BAD_UTF8}),
    ("an unmasked frame", lambda ws: ws.frame(1, b'{"t":"detach"}', mask=False), {PROTOCOL}),
    ("reserved bits set", lambda ws: ws.frame(1, b'{"t":"detach"}', rsv=7), {PROTOCOL}),
    ("a continuation with no start", lambda ws: ws.frame(0, b'{"t":"detach"}'), {PROTOCOL}),
    ("a ping of 200 bytes", lambda ws: ws.frame(9, b"p" * 200), {PROTOCOL}),
    ("an unknown opcode", lambda ws: ws.frame(5, b"x"), {PROTOCOL}),
    ("a message of 5000 bytes", lambda ws: ws.frame(1, b'{"t":"text","s":"' + b"a" * 5000 + b'"}'), {TOO_BIG}),
    ("a frame claiming a terabyte", lambda ws: ws.frame(1, b"", length=1 << 40), {TOO_BIG}),
    ("a message of 12000 bytes in fragments",
     lambda ws: ws.frame(1, b"a" * 4000, fin=False) + ws.frame(0, b"a" * 4000, fin=False) +
     ws.frame(0, b"a" * 4000), {TOO_BIG}),
]


def frame(kind, payload=b""):
    return bytes([ord(kind)]) + struct.pack("<H", len(payload)) + payload


def text(s):
    b = s.encode()
    return struct.pack("<H", len(b)) + b


def hello(node):
    return frame("H", b"\x01" + text("Node %d" % node))


class FakeDoor:
    """A console socket in the directory that is not a door: `watch` and
    `view` are what it answers to a watcher and to a viewer. It notes every
    connection and whether the other side has closed it."""

    def __init__(self, path, watch, view=b""):
        self.watch, self.view = watch, view
        self.connections = []  # [first byte from the other side, closed by it]
        self.lock = threading.Lock()
        self.server = web_harness.unix_server(path, self._serve)

    def _serve(self, c):
        entry = [b"", False]
        with self.lock:
            self.connections.append(entry)
        c.settimeout(LIMIT * 2)
        try:
            first = c.recv(3)
            entry[0] = first[:1]
            c.sendall(self.view if first[:1] == b"V" else self.watch)
            while c.recv(4096):
                pass
            entry[1] = True
        except OSError:
            entry[1] = True
        c.close()

    def closed(self, kind):
        with self.lock:
            return any(e[0] == kind and e[1] for e in self.connections)

    def stop(self):
        self.server.close()


def nodes_in(m):
    return sorted(n["node"] for n in m["nodes"])


def test(w):
    # Any fault of the test's own is a failure too, so that the run's
    # directory and processes go with it.
    try:
        faults(w)
    except web_harness.Failure:
        raise
    except Exception as e:  # noqa: BLE001
        import traceback
        traceback.print_exc()
        fail("the test broke: %r" % e)


def faults(w):
    w.set_password(PASSWORD)
    web = w.web()
    door, caller, _ = w.node(1, "Caller One")
    caller.wait_for(b"Reason:")
    cookie = login_cookie(w.base, PASSWORD)

    def serving():
        """vantorel-web still lets a page in and lists the door."""
        if web.poll() is not None:
            fail("vantorel-web ended (%s)" % web.returncode)
        ws = WireSocket(w.base, cookie)
        m = ws.wait_for("the list", lambda m: m["t"] == "list" and 1 in nodes_in(m))
        ws.close()
        return m

    # What the caller has so far: nothing more may come of bad input.
    seen = resting(caller)

    # --- WebSocket messages --------------------------------------------
    phase("WebSocket messages")
    for what, make, codes in MALFORMED:
        ws = WireSocket(w.base, cookie)
        ws.wait_for("the list", lambda m: m["t"] == "list")
        ws.send_raw(make(ws))
        code, reason = ws.end()
        ws.close()
        if code not in codes:
            fail("%s: the WebSocket ended with %r %r, not one of %r" % (what, code, reason, sorted(codes)))
        serving()

    # --- a request line and a body of megabytes --------------------------
    phase("a request line and a body")
    host, port = split_base(w.base)
    for what, request, statuses in [
        ("a request line of 4 MB", b"GET /" + b"a" * (4 << 20) + b" HTTP/1.1\r\nHost: x\r\n\r\n", (b"431", b"400")),
        ("a header of 4 MB", b"GET / HTTP/1.1\r\nHost: x\r\nX-Long: " + b"b" * (4 << 20) + b"\r\n\r\n", (b"431",)),
        ("a login body of 4 MB", b"POST /login HTTP/1.1\r\nHost: x\r\nContent-Type: application/x-www-form-"
         b"urlencoded\r\nContent-Length: %d\r\n\r\npassword=" % (4 << 20) + b"c" * (4 << 20), (b"413",)),
    ]:
        s = socket.create_connection((host, port), timeout=LIMIT)
        answer = []

        t = threading.Thread(target=lambda: answer.append(web_harness.read_to_end(s)), daemon=True)
        t.start()
        try:
            s.sendall(request)
        except OSError:
            pass  # the server has ended the connection before taking it all
        t.join(LIMIT)
        if t.is_alive():
            fail("%s: the connection did not end" % what)
        s.close()
        # The answer comes before the end, unless the end, with our bytes
        # still unread at the server, came as a reset that took it along.
        print("  %s: %s" % (what, answer[0][:12].decode("latin-1") if answer[0] else "reset"))
        if answer[0] and answer[0][9:12] not in statuses:
            fail("%s: answered %r" % (what, answer[0][:100]))
        serving()

    # --- console sockets that answer garbage -----------------------------
    phase("console sockets that answer")
    fakes = {
        9: FakeDoor(os.path.join(w.sockets, "node9.sock"), b"SSH-2.0-OpenSSH_9.2\r\n" + os.urandom(3000)),
        8: FakeDoor(os.path.join(w.sockets, "node8.sock"), hello(8) + frame("A", b"\x02")),
        7: FakeDoor(os.path.join(w.sockets, "node7.sock"),
                    hello(7) + frame("A", b"\x00" + struct.pack("<i", 600) + text("Fake Caller") + text("")),
                    view=hello(7) + frame("S", b"\x19" + struct.pack("<HH", 1990, 20) + b"x" * 40)),
    }
    try:
        ws = WireSocket(w.base, cookie)
        m = ws.wait_for("node 7 in the list", lambda m: m["t"] == "list" and 7 in nodes_in(m))
        wait_until("vantorel-web to close the garbage sockets", lambda: fakes[9].closed(b"W") and fakes[8].closed(b"W"))
        m = serving()
        if 8 in nodes_in(m) or 9 in nodes_in(m):
            fail("a socket that answered garbage is listed: %r" % m)
        ws.send_json({"t": "attach", "node": 7})
        gone = ws.wait_for("node 7's view to end", lambda m: m["t"] == "gone")
        if gone["node"] != 7 or "cannot be read" not in gone["why"]:
            fail("node 7's view ended with %r" % gone)
        wait_until("vantorel-web to close the view of node 7", lambda: fakes[7].closed(b"V"))
        # The page's own connection goes on.
        ws.send_json({"t": "detach"})
        ws.wait_for("the list after node 7", lambda m: m["t"] == "list")
        ws.close()
    finally:
        for f in fakes.values():
            f.stop()
    serving()
    if caller.received() != seen:
        fail("the caller got bytes of the bad input: %r" % caller.received()[len(seen):])
    if door.poll() is not None:
        fail("the door ended")

    # --- a flood of keys -------------------------------------------------
    phase("a flood of keys")
    door2, caller2, _ = w.node(2, "Caller Two")
    caller2.wait_for(b"Reason:")
    ws = WireSocket(w.base, cookie)
    ws.wait_for("node 2 in the list", lambda m: m["t"] == "list" and 2 in nodes_in(m))
    ws.send_json({"t": "attach", "node": 2})
    ws.wait_for("node 2's screen", lambda m: m["t"] == "screen")
    stop = threading.Event()
    ended, got = [], []

    def drain():
        try:
            while not stop.is_set():
                got.append(ws.message())
        except Ended as e:
            ended.append(e)
        except Exception as e:  # noqa: BLE001 -- a time-out is reported below
            ended.append(e)
    t = threading.Thread(target=drain, daemon=True)
    t.start()
    burst = ws.frame(1, b'{"t":"text","s":"' + b"z" * 3000 + b'"}') * 50
    for _ in range(10):  # 1.5 million keys
        if not ws.send_raw(burst):
            break
    mark = len(got)
    ws.send_json({"t": "detach"})
    # Either the flood's connection ended, or it goes on and the detach
    # brings the list back.
    wait_until("the flood's connection to go on or end",
               lambda: ended or any(m["t"] == "list" for m in got[mark:]))
    stop.set()
    t.join(LIMIT)
    ws.close()
    for e in ended:
        if not isinstance(e, Ended):
            fail("the flood's connection: %r" % e)
    if door2.poll() is not None:
        fail("the door ended under the flood of keys")
    m = serving()
    if 2 not in nodes_in(m):
        fail("node 2 left the list after the flood: %r" % m)
    ws = WireSocket(w.base, cookie)
    ws.send_json({"t": "attach", "node": 2})
    ws.wait_for("node 2's screen after the flood", lambda m: m["t"] == "screen")
    ws.close()

    # --- a browser that does not read ------------------------------------
    phase("a browser that does not read")
    # It holds node 1's view and keeps asking for the whole screen again,
    # never reading what comes; meanwhile the caller types and gets every
    # echo, and vantorel-web drops the browser.
    stuck = WireSocket(w.base, cookie, rcvbuf=4096)
    stuck.send_json({"t": "attach", "node": 1})
    attach = stuck.frame(1, b'{"t":"attach","node":1}')
    typed = 0
    deadline = time.time() + LIMIT * 2
    dropped = False
    while time.time() < deadline and not dropped:
        for _ in range(10):
            if not stuck.send_raw(attach):
                dropped = True
                break
            time.sleep(0.005)
        if typed < 20:
            before = caller.received().count(b"q")
            caller.send(b"q")
            typed += 1
            wait_until("the caller's echo while a browser does not read",
                       lambda: caller.received().count(b"q") > before, 5)
        if door.poll() is not None:
            fail("the door ended while a browser did not read")
    if not dropped:
        fail("vantorel-web did not drop the browser that does not read")
    print("the browser that did not read was dropped after %d of the caller's keys" % typed)
    stuck.close()
    if typed < 3:
        fail("the browser was dropped before the caller had typed")
    serving()
    phase("done")
    print("web_faults: ok")


STARTED = time.time()


def phase(name):
    print("%6.1f s: %s" % (time.time() - STARTED, name), flush=True)


def resting(caller):
    """What the caller has got once a second has passed with nothing new."""
    last = [caller.received(), time.time()]

    def still():
        now = caller.received()
        if now != last[0]:
            last[:] = [now, time.time()]
        return time.time() - last[1] >= 1
    wait_until("the caller's screen to rest", still)
    return caller.received()


import traceback
try:
    run(test)
except SystemExit:
    raise

