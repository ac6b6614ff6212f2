"""What the web console's end-to-end tests share: a work directory removed
at the end, doors on the real clock with their console sockets in one
directory and a caller on a TCP socket each, vantorel-web itself, and the
distribution's Chromium driven headless through chromium-driver. Every wait
is on a condition, with a generous bound."""
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.environ.get("VANTOREL_SOURCE", os.path.abspath(os.path.join(HERE, "..", "..")))
BIN = os.environ.get("VANTOREL_BIN", os.path.join(SOURCE, "build", "bin"))
LIMIT = 30  # seconds any one step may take before the run counts as failed


class Failure(Exception):
    pass


def fail(message):
    raise Failure(message)


def wait_until(what, condition, seconds=LIMIT, step=0.05):
    deadline = time.time() + seconds
    while time.time() < deadline:
        value = condition()
        if value:
            return value
        time.sleep(step)
    fail("timed out waiting for " + what)


def free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


def unix_server(path, serve, accepted=None):
    """A Unix socket listening at `path`; each connection is put on the list
    `accepted` (when given) and served by serve(c) on a thread of its own.
    Closing the socket ends the accepting."""
    server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    server.bind(path)
    server.listen(8)

    def accept():
        while True:
            try:
                c, _ = server.accept()
            except OSError:
                return
            if accepted is not None:
                accepted.append(c)
            threading.Thread(target=serve, args=(c,), daemon=True).start()
    threading.Thread(target=accept, daemon=True).start()
    return server


class Caller:
    """The caller's end of a door's tcp-listen link: every byte the door
    sends is kept; bytes go back when the test says."""

    def __init__(self, port):
        self.sock = wait_until("the door to listen", lambda: self._connect(port), 30, 0.05)
        self.got = b""
        self.lock = threading.Lock()
        self.ended = False
        threading.Thread(target=self._read, daemon=True).start()

    @staticmethod
    def _connect(port):
        try:
            return socket.create_connection(("127.0.0.1", port), timeout=1)
        except OSError:
            return None

    def _read(self):
        self.sock.settimeout(None)
        while True:
            try:
                data = self.sock.recv(65536)
            except OSError:
                data = b""
            if not data:
                self.ended = True
                return
            self._took(data)

    def _took(self, data):
        with self.lock:
            self.got += data

    def received(self):
        with self.lock:
            return self.got

    def wait_for(self, text, seconds=LIMIT):
        wait_until("the caller to get %r" % text, lambda: text in self.received(), seconds)

    def send(self, data):
        self.sock.sendall(data)

    def close(self):
        try:
            self.sock.close()
        except OSError:
            pass


class Work:
    """The run's directory and processes, all gone at the end."""

    def __init__(self):
        self.dir = tempfile.mkdtemp(prefix="vantorel-web.")
        os.chmod(self.dir, 0o700)
        self.sockets = os.path.join(self.dir, "sock")
        os.mkdir(self.sockets, 0o700)
        self.state = os.path.join(self.dir, "state")
        os.mkdir(self.state, 0o700)
        self.processes = []
        self.callers = []
        self.drivers = []

    def close(self):
        for d in self.drivers:
            try:
                d.quit()
            except Exception:
                pass
        for c in self.callers:
            c.close()
        for p in self.processes:
            if p.poll() is None:
                p.send_signal(signal.SIGTERM)
                try:
                    p.wait(10)
                except subprocess.TimeoutExpired:
                    p.kill()
                    p.wait()
        shutil.rmtree(self.dir, ignore_errors=True)

    def path(self, *parts):
        return os.path.join(self.dir, *parts)

    def start(self, argv, **kw):
        p = subprocess.Popen(argv, stdin=subprocess.DEVNULL, **kw)
        self.processes.append(p)
        return p

    # --- doors -------------------------------------------------------------
    def node(self, n, user, tones=True):
        """A door for node N run directly, its caller on a TCP socket; the
        door, its caller and its directory."""
        d = self.path("node%d" % n)
        subprocess.run([os.path.join(SOURCE, "scripts", "make-sample-bbs"), d, "--node", str(n), "--local", "off",
                        "--com", "1", "--pager-tones", "on" if tones else "off", "--user", user,
                        "--seconds-left", "3600"], check=True, stdout=subprocess.DEVNULL)
        port = free_port()
        env = dict(os.environ)
        env.update({"VANTOREL_DRIVE_C": d, "SYSTEM": "C:\\BBS\\", "VANTOREL_CLOCK": "real",
                    "VANTOREL_CONSOLE": "listen:%s/node%d.sock" % (self.sockets, n),
                    "VANTOREL_COM1": "tcp-listen:127.0.0.1:%d" % port,
                    "VANTOREL_SCREEN": os.path.join(d, "screen.txt"),
                    "VANTOREL_TRACE": os.path.join(d, "trace.txt")})
        for k in ("VANTOREL_KEYS", "VANTOREL_ON_PAGE"):
            env.pop(k, None)
        door = self.start([os.path.join(BIN, "vantorel-fossil"), str(n)], cwd=os.path.join(d, "BBS", "PAGER"),
                          env=env, stdout=subprocess.DEVNULL, stderr=open(os.path.join(d, "door.err"), "wb"))
        caller = Caller(port)
        self.callers.append(caller)
        wait_until("node %d's console socket" % n,
                   lambda: os.path.exists(os.path.join(self.sockets, "node%d.sock" % n)))
        return door, caller, d

    def launched_node(self, n, name, config):
        """A door for node N started by the launcher from a DOOR32.SYS, with
        the sysop's configuration text `config`."""
        drop = self.path("door32-%d.sys" % n)
        with open(drop, "w", newline="") as f:
            f.write("2\r\n7\r\n38400\r\nSomebbs 1.0\r\n12\r\n%s\r\nJDoe\r\n100\r\n54\r\n1\r\n%d\r\n" % (name, n))
        conf = self.path("vantorel-%d.toml" % n)
        with open(conf, "w") as f:
            f.write(config)
        port = free_port()
        env = dict(os.environ)
        env.update({"VANTOREL_CLOCK": "real", "VANTOREL_SCREEN": self.path("screen-%d.txt" % n)})
        for k in ("VANTOREL_KEYS", "VANTOREL_ON_PAGE", "VANTOREL_CONSOLE", "VANTOREL_TRACE"):
            env.pop(k, None)
        door = self.start([os.path.join(BIN, "vantorel-door"), drop, "--state", self.state, "--config", conf,
                           "--console-dir", self.sockets, "--link", "tcp-listen:127.0.0.1:%d" % port,
                           "--node", str(n)],
                          env=env, stdout=subprocess.DEVNULL, stderr=open(self.path("door-%d.err" % n), "wb"))
        caller = Caller(port)
        self.callers.append(caller)
        wait_until("node %d's console socket" % n,
                   lambda: os.path.exists(os.path.join(self.sockets, "node%d.sock" % n)))
        return door, caller

    # --- the web console ---------------------------------------------------
    def set_password(self, password):
        subprocess.run([os.path.join(BIN, "vantorel-web"), "--state", self.state, "--set-password"],
                       input=(password + "\n").encode(), check=True, stderr=subprocess.DEVNULL)

    def web(self, *extra, url=True):
        port = free_port()
        self.base = "http://127.0.0.1:%d" % port
        argv = [os.path.join(BIN, "vantorel-web"), "--state", self.state, "--console-dir", self.sockets,
                "--listen", "127.0.0.1:%d" % port, "--config", "/dev/null"]
        if url:
            argv += ["--url", self.base]
        self.web_err = self.path("web.err")
        p = self.start(argv + list(extra), stdout=subprocess.DEVNULL, stderr=open(self.web_err, "wb"))
        wait_until("vantorel-web to listen", lambda: Caller._connect(port))
        self.web_process = p
        return p

    # --- the browser ---------------------------------------------------------
    def browser(self, phone=False):
        from selenium import webdriver
        from selenium.webdriver.chrome.service import Service
        options = webdriver.ChromeOptions()
        options.binary_location = "/usr/bin/chromium"
        for a in ("--headless=new", "--no-sandbox", "--disable-dev-shm-usage", "--disable-gpu",
                  "--user-data-dir=" + self.path("chrome-%d" % len(self.drivers)), "--autoplay-policy=no-user-gesture-required"):
            options.add_argument(a)
        if phone:
            options.add_experimental_option("mobileEmulation", {
                "deviceMetrics": {"width": 390, "height": 844, "pixelRatio": 3.0, "touch": True},
                "userAgent": "Mozilla/5.0 (Linux; Android 13) AppleWebKit/537.36 (KHTML, like Gecko) "
                             "Chrome/120.0 Mobile Safari/537.36"})
        else:
            options.add_argument("--window-size=1280,900")
        service = Service("/usr/bin/chromedriver", log_output=subprocess.DEVNULL) \
            if "log_output" in Service.__init__.__code__.co_varnames else Service("/usr/bin/chromedriver")
        driver = webdriver.Chrome(service=service, options=options)
        driver.set_page_load_timeout(LIMIT)
        self.drivers.append(driver)
        return driver


# What a page that redraws itself may do to an element between the finding
# and the using: replace it (stale), or hide it or move it off the screen
# for a moment. A step that finds and acts is retried whole on these.
def _passing_errors():
    from selenium.common.exceptions import (ElementNotInteractableException, MoveTargetOutOfBoundsException,
                                            NoSuchElementException, StaleElementReferenceException)
    return (StaleElementReferenceException, ElementNotInteractableException, MoveTargetOutOfBoundsException,
            NoSuchElementException)


def act_on(driver, css, what, action):
    """Finds the shown element that `css` selects and does `action` on it in
    one step, the step retried until it went through without the page
    having replaced or hidden the element meanwhile."""
    errors = _passing_errors()

    def once():
        try:
            els = [e for e in driver.find_elements("css selector", css) if e.is_displayed()]
            if not els:
                return False
            action(els[0])
        except errors:
            return False
        return True
    wait_until(what, once)


def tap_css(driver, css, what):
    """A touch on the shown element that `css` finds, once there is one."""
    act_on(driver, css, what, lambda el: tap(driver, el))


def type_css(driver, css, text, what):
    """Keys typed into the shown element that `css` finds."""
    act_on(driver, css, what, lambda el: el.send_keys(text))


def view_is(driver, view):
    """The page shows the list ("list") or a node ("node")."""
    return driver.execute_script("return document.body.dataset.view") == view


def tap(driver, element):
    """A touch on the element, as a finger gives it."""
    from selenium.webdriver.common.actions import interaction
    from selenium.webdriver.common.actions.action_builder import ActionBuilder
    from selenium.webdriver.common.actions.pointer_input import PointerInput
    actions = ActionBuilder(driver, mouse=PointerInput(interaction.POINTER_TOUCH, "finger"))
    actions.pointer_action.move_to(element).pointer_down().pointer_up()
    actions.perform()


SCREEN_JS = """
return Array.from(document.querySelectorAll('#screen .row')).map(function (r) {
  return [r.textContent, Array.from(r.children).map(function (s) {
    return s.dataset.a.repeat(s.textContent.length); }).join('')];
});
"""


def browser_screen(driver):
    """The rows the page draws: each its 80 characters and 160 hex digits."""
    return driver.execute_script(SCREEN_JS)


def screen_dump(path):
    """The door's screen dump: the rows' characters and attributes."""
    with open(path, encoding="utf-8") as f:
        lines = f.read().split("\n")
    rows = int(lines[0].split()[1])
    return [[lines[1 + r], lines[2 + rows + r]] for r in range(rows)]


def ended_cleanly(work):
    """vantorel-web ends on SIGTERM with exit code 0 and said nothing of a
    fault (the sanitizers' reports go to its standard error)."""
    p = getattr(work, "web_process", None)
    if p is None:
        return
    if p.poll() is None:
        p.send_signal(signal.SIGTERM)
        p.wait(30)
    if p.returncode != 0:
        fail("vantorel-web ended with %d" % p.returncode)
    err = open(work.web_err, errors="replace").read()
    for word in ("Sanitizer", "runtime error", "terminate called"):
        if word in err:
            fail("vantorel-web reported a fault")


def run(test):
    work = Work()
    try:
        test(work)
        ended_cleanly(work)
    except Failure as e:
        print("FAIL: %s" % e, file=sys.stderr)
        p = work.path("web.err")
        if os.path.exists(p):
            print("--- vantorel-web's standard error:\n%s" % open(p, errors="replace").read(), file=sys.stderr)
        work.close()
        sys.exit(1)
    finally:
        work.close()


# --- plain HTTP and WebSocket, for the tests that look at the bytes --------
def http_request(base, method, path, headers=None, body=b"", raw=None, rcvbuf=None):
    """One request on a connection of its own: (status, headers dict with
    lower-case names, all Set-Cookie values, body). `raw` sends those bytes
    instead of a request."""
    host, port = base.split("//")[1].split(":")
    s = socket.socket()
    if rcvbuf:
        s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, rcvbuf)
    s.settimeout(LIMIT)
    s.connect((host, int(port)))
    if raw is None:
        lines = ["%s %s HTTP/1.1" % (method, path), "Host: %s:%s" % (host, port), "Connection: close"]
        for k, v in (headers or {}).items():
            lines.append("%s: %s" % (k, v))
        if body:
            lines.append("Content-Length: %d" % len(body))
        raw = ("\r\n".join(lines) + "\r\n\r\n").encode() + body
    try:
        s.sendall(raw)
    except OSError:
        pass  # the server may close before it has read all of a request too long
    data = read_to_end(s)
    s.close()
    return parse_response(data)


def read_to_end(sock, errors_end=True):
    """Every byte until the other side ends the connection. An error ends it
    too (as a reset may), unless errors_end is False: then it is raised."""
    data = b""
    while True:
        try:
            chunk = sock.recv(65536)
        except OSError:
            if not errors_end:
                raise
            break
        if not chunk:
            break
        data += chunk
    return data


def parse_response(data):
    head, _, body = data.partition(b"\r\n\r\n")
    lines = head.decode("latin-1").split("\r\n")
    if not lines or not lines[0].startswith("HTTP/1.1 "):
        fail("not an HTTP answer: %r" % data[:200])
    status = int(lines[0].split()[1])
    headers, cookies = {}, []
    for line in lines[1:]:
        k, _, v = line.partition(":")
        headers[k.strip().lower()] = v.strip()
        if k.strip().lower() == "set-cookie":
            cookies.append(v.strip())
    return status, headers, cookies, body


def login_request(host, port, password, origin=None):
    """The bytes of a login by form, the connection closed after it."""
    body = ("password=" + urllib.parse.quote_plus(password)).encode()
    return ("POST /login HTTP/1.1\r\nHost: %s:%d\r\n%sConnection: close\r\n"
            "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: %d\r\n\r\n"
            % (host, port, "" if origin is None else "Origin: %s\r\n" % origin, len(body))).encode() + body


def login(base, password):
    status, headers, cookies, _ = http_request(
        base, "POST", "/login", {"Content-Type": "application/x-www-form-urlencoded"},
        ("password=" + urllib.parse.quote_plus(password)).encode())
    return status, headers, cookies


def ws_frame(opcode, payload, fin=True, mask=True, rsv=0, length=None):
    """One WebSocket frame as a client sends it; `length` claims another
    length than the payload's."""
    n = len(payload) if length is None else length
    header = bytes([(0x80 if fin else 0) | rsv << 4 | opcode])
    m = 0x80 if mask else 0
    if n < 126:
        header += bytes([m | n])
    elif n < 65536:
        header += bytes([m | 126]) + n.to_bytes(2, "big")
    else:
        header += bytes([m | 127]) + n.to_bytes(8, "big")
    if mask:
        k = os.urandom(4)
        header += k
        payload = bytes(b ^ k[i % 4] for i, b in enumerate(payload))
    return header + payload


class WebSocketClient:
    """The browser's side of the WebSocket, by hand, so that a test can send
    what no browser would and read (or not read) what the server sends."""

    def __init__(self, base, cookie=None, origin=None, rcvbuf=None, tls=None):
        import base64
        host, port = base.split("//")[1].split(":")
        self.sock = socket.socket()
        if rcvbuf:
            self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, rcvbuf)
        self.sock.settimeout(LIMIT)
        self.sock.connect((host, int(port)))
        if tls is not None:
            self.sock = tls.wrap_socket(self.sock)
        key = base64.b64encode(os.urandom(16)).decode()
        lines = ["GET /ws HTTP/1.1", "Host: %s:%s" % (host, port), "Upgrade: websocket", "Connection: Upgrade",
                 "Sec-WebSocket-Key: " + key, "Sec-WebSocket-Version: 13"]
        if origin is not None:
            lines.append("Origin: " + origin)
        if cookie:
            lines.append("Cookie: " + cookie)
        self.sock.sendall(("\r\n".join(lines) + "\r\n\r\n").encode())
        data = b""
        while b"\r\n\r\n" not in data:
            chunk = self.sock.recv(1)
            if not chunk:
                break
            data += chunk
        self.status, self.headers, _, _ = parse_response(data)
        self.buffer = b""
        self.refusal = b""
        if self.status != 101:  # the body of a refusal, for the test to read
            while True:
                try:
                    chunk = self.sock.recv(65536)
                except OSError:
                    break
                if not chunk:
                    break
                self.refusal += chunk

    def send_frame(self, opcode, payload, fin=True, mask=True, rsv=0):
        try:
            self.sock.sendall(ws_frame(opcode, payload, fin, mask, rsv))
        except OSError:
            pass

    def send_json(self, obj):
        import json
        self.send_frame(1, json.dumps(obj).encode())

    def _fill(self, n, deadline):
        while len(self.buffer) < n:
            self.sock.settimeout(max(0.01, deadline - time.time()))
            try:
                chunk = self.sock.recv(65536)
            except socket.timeout:
                return False
            except OSError:
                chunk = b""
            if not chunk:
                raise EOFError
            self.buffer += chunk
        return True

    def read_frame(self, seconds=LIMIT):
        """(opcode, payload) of a whole message (its fragments joined), None
        when nothing came in time; EOFError at the end."""
        first = self._read_one(seconds)
        if first is None or first[2]:
            return first and first[:2]
        opcode, payload = first[0], first[1]
        while True:
            more = self._read_one(LIMIT)
            if more is None:
                fail("a message's fragments stopped")
            payload += more[1]
            if more[2]:
                return opcode, payload

    def _read_one(self, seconds):
        deadline = time.time() + seconds
        if not self._fill(2, deadline):
            return None
        b1 = self.buffer[1]
        n, at = b1 & 0x7F, 2
        if n == 126:
            self._fill(4, deadline + LIMIT)
            n, at = int.from_bytes(self.buffer[2:4], "big"), 4
        elif n == 127:
            self._fill(10, deadline + LIMIT)
            n, at = int.from_bytes(self.buffer[2:10], "big"), 10
        self._fill(at + n, deadline + LIMIT)
        opcode, fin = self.buffer[0] & 0x0F, bool(self.buffer[0] & 0x80)
        payload = self.buffer[at:at + n]
        self.buffer = self.buffer[at + n:]
        return opcode, payload, fin

    def messages_until(self, what, condition, seconds=LIMIT):
        """Reads messages until condition(message) holds for one; returns it."""
        import json
        deadline = time.time() + seconds
        while time.time() < deadline:
            try:
                f = self.read_frame(deadline - time.time())
            except EOFError:
                fail("the WebSocket ended while waiting for " + what)
            if f is None:
                break
            if f[0] == 1:
                m = json.loads(f[1])
                if condition(m):
                    return m
            if f[0] == 8:
                fail("the WebSocket was closed while waiting for " + what)
        fail("timed out waiting for " + what)

    def wait_closed(self, seconds=LIMIT):
        """The close code the server sent (None when it only dropped the
        connection); fails when the connection stays open."""
        deadline = time.time() + seconds
        while time.time() < deadline:
            try:
                f = self.read_frame(deadline - time.time())
            except EOFError:
                return None
            if f and f[0] == 8:
                return int.from_bytes(f[1][:2], "big") if len(f[1]) >= 2 else None
        fail("the WebSocket is still open")

    def close(self):
        try:
            self.sock.close()
        except OSError:
            pass
