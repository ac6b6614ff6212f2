"""vantorel-web on the wire, without a browser: a login by form, and the
page's side of the WebSocket by hand, so that a test or a benchmark can send
what no browser would, and read (or leave unread) what the server sends."""
import base64
import json
import os
import socket
import time

from web_harness import LIMIT, fail, login_request, read_to_end, ws_frame


def split_base(base):
    host, port = base.split("//")[1].split(":")
    return host, int(port)


def login_cookie(base, password):
    """The session cookie ("vantorel_session=...") of a login."""
    host, port = split_base(base)
    s = socket.create_connection((host, port), timeout=LIMIT)
    s.sendall(login_request(host, port, password, origin=base))
    data = read_to_end(s, errors_end=False)
    s.close()
    for line in data.split(b"\r\n\r\n")[0].decode("latin-1").split("\r\n"):
        if line.lower().startswith("set-cookie:") and "vantorel_session=" in line:
            return line.split(":", 1)[1].strip().split(";")[0]
    fail("the login gave no session: %r" % data[:300])


class Ended(Exception):
    """The server closed the WebSocket: code and reason (code None when the
    connection just ended)."""

    def __init__(self, code, reason):
        super().__init__("closed %r %r" % (code, reason))
        self.code, self.reason = code, reason


class WireSocket:
    def __init__(self, base, cookie, rcvbuf=None):
        host, port = split_base(base)
        self.sock = socket.socket()
        if rcvbuf:
            self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, rcvbuf)
        self.sock.settimeout(LIMIT)
        self.sock.connect((host, port))
        key = base64.b64encode(os.urandom(16)).decode()
        self.sock.sendall(("GET /ws HTTP/1.1\r\nHost: %s:%d\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                           "Sec-WebSocket-Key: %s\r\nSec-WebSocket-Version: 13\r\nOrigin: %s\r\nCookie: %s\r\n\r\n"
                           % (host, port, key, base, cookie)).encode())
        head = b""
        while b"\r\n\r\n" not in head:
            chunk = self.sock.recv(1)
            if not chunk:
                fail("the WebSocket upgrade ended: %r" % head)
            head += chunk
        if not head.startswith(b"HTTP/1.1 101"):
            fail("the WebSocket was not accepted: %r" % head)
        self.buffer = b""

    def frame(self, opcode, payload, fin=True, mask=True, rsv=0, length=None):
        """One frame; `length` claims another length than the payload's."""
        return ws_frame(opcode, payload, fin, mask, rsv, length)

    def send_raw(self, data):
        try:
            self.sock.sendall(data)
            return True
        except OSError:
            return False

    def send(self, opcode, payload, **kw):
        return self.send_raw(self.frame(opcode, payload, **kw))

    def send_json(self, obj):
        return self.send(1, json.dumps(obj).encode())

    def _take(self, n, deadline):
        while len(self.buffer) < n:
            self.sock.settimeout(max(0.01, deadline - time.time()))
            try:
                chunk = self.sock.recv(65536)
            except socket.timeout:
                fail("no message from the server in time")
            except OSError:
                chunk = b""
            if not chunk:
                raise Ended(None, "")
            self.buffer += chunk
        out, self.buffer = self.buffer[:n], self.buffer[n:]
        return out

    def message(self, seconds=LIMIT):
        """The next text message as JSON; Ended when the server closes."""
        deadline = time.time() + seconds
        parts = []
        while True:
            b0, b1 = self._take(2, deadline)
            n = b1 & 0x7f
            if n == 126:
                n = int.from_bytes(self._take(2, deadline), "big")
            elif n == 127:
                n = int.from_bytes(self._take(8, deadline), "big")
            if b1 & 0x80:
                fail("the server masked a frame")
            payload = self._take(n, deadline)
            opcode = b0 & 0x0f
            if opcode == 8:
                code = int.from_bytes(payload[:2], "big") if len(payload) >= 2 else None
                raise Ended(code, payload[2:].decode("utf-8", "replace"))
            if opcode in (0, 1):  # a message may come in fragments
                parts.append(payload)
                if b0 & 0x80:
                    return json.loads(b"".join(parts).decode("utf-8"))

    def wait_for(self, what, condition, seconds=LIMIT):
        """Messages until one meets the condition (returned)."""
        deadline = time.time() + seconds
        while True:
            m = self.message(max(0.01, deadline - time.time()))
            if condition(m):
                return m

    def end(self, seconds=LIMIT):
        """Reads until the server ends the connection: (close code, reason),
        the code None when it ended without a close frame."""
        deadline = time.time() + seconds
        while True:
            try:
                self.message(max(0.01, deadline - time.time()))
            except Ended as e:
                return e.code, e.reason

    def close(self):
        try:
            self.sock.close()
        except OSError:
            pass
