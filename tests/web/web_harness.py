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


def run(test):
    work = Work()
    try:
        test(work)
    except Failure as e:
        print("FAIL: %s" % e, file=sys.stderr)
        for name in ("web.err",):
            p = work.path(name)
            if os.path.exists(p):
                print("--- %s:\n%s" % (name, open(p, errors="replace").read()), file=sys.stderr)
        work.close()
        sys.exit(1)
    work.close()
