"""What the web console costs and how fast it is, with vantorel-console
measured beside it in the same run, all on loopback and the real clock:

- a page's start (the caller's Enter after the reason) to the node's row
  turning to PAGING in the browser's list (Chromium headless, the time taken
  in the page by a MutationObserver), and to the same line on the screen of
  `vantorel-console --watch` (in a pseudo-terminal, read through pyte);
- a key pressed in the browser (Chromium's keydown time) to the first byte
  of it reaching the caller in a chat; the same key typed into an attached
  vantorel-console;
- 250 doors waiting at the reason prompt, the browser watching the list:
  vantorel-web's CPU, wake-ups (context switches of all its threads) and
  resident memory over an idle minute (after 35 s to settle); the same for
  vantorel-console --watch.

The browser's times are brought onto this process's clock by the offset of
the two clocks, measured with the round trip of a script call.

  web_browser_bench [--runs N] [--keys N] [--nodes N] [--idle SECONDS] [--settle SECONDS]
"""
import argparse
import os
import pty
import signal
import socket
import subprocess
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "web"))
import web_harness  # noqa: E402
from web_harness import BIN, SOURCE, Caller, Work, act_on, fail, view_is, wait_until  # noqa: E402

import pyte  # noqa: E402
from selenium.webdriver.common.action_chains import ActionChains  # noqa: E402
from selenium.webdriver.common.by import By  # noqa: E402
from selenium.webdriver.common.keys import Keys  # noqa: E402

PASSWORD = "bench password"


# --- figures -----------------------------------------------------------------
def percentile(values, p):
    v = sorted(values)
    if not v:
        return float("nan")
    k = (len(v) - 1) * p / 100.0
    lo = int(k)
    hi = min(lo + 1, len(v) - 1)
    return v[lo] + (v[hi] - v[lo]) * (k - lo)


def summary(name, seconds):
    ms = [s * 1e3 for s in seconds]
    print("%-58s n=%-4d mean %7.2f ms  p50 %7.2f  p90 %7.2f  max %7.2f" %
          (name, len(ms), sum(ms) / len(ms), percentile(ms, 50), percentile(ms, 90), max(ms)), flush=True)


def process_figures(pid):
    """CPU seconds, context switches (voluntary, involuntary) of all the
    process's threads, and its resident memory in KB."""
    cpu, vol, invol = 0, 0, 0
    for task in os.listdir("/proc/%d/task" % pid):
        with open("/proc/%d/task/%s/schedstat" % (pid, task)) as f:
            cpu += int(f.read().split()[0])
        with open("/proc/%d/task/%s/status" % (pid, task)) as f:
            for line in f:
                if line.startswith("voluntary_ctxt_switches:"):
                    vol += int(line.split()[1])
                elif line.startswith("nonvoluntary_ctxt_switches:"):
                    invol += int(line.split()[1])
    rss = 0
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                rss = int(line.split()[1])
    return cpu * 1e-9, vol, invol, rss


# --- the callers and the consoles ---------------------------------------------
class TimedCaller(Caller):
    """A caller that notes when each of its chunks came."""

    def __init__(self, port):
        self.chunks = []  # (time, bytes received so far)
        super().__init__(port)

    def _took(self, data):
        now = time.time()
        with self.lock:
            self.got += data
            self.chunks.append((now, len(self.got)))

    def first_after(self, count):
        """The time of the first chunk past `count` bytes, or None."""
        with self.lock:
            for t, n in self.chunks:
                if n > count:
                    return t
        return None


class TerminalConsole:
    """vantorel-console in a pseudo-terminal of 80x25, its screen kept by
    pyte; `watch_for(text)` notes when the text first shows."""

    def __init__(self, work, argv):
        pid, fd = pty.fork()
        if pid == 0:
            os.environ["TERM"] = "xterm"
            os.environ["LANG"] = "C.UTF-8"
            os.execv(argv[0], argv)
        import fcntl
        import struct
        import termios
        fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
        os.kill(pid, signal.SIGWINCH)
        self.pid, self.fd = pid, fd
        self.screen = pyte.Screen(80, 25)
        self.stream = pyte.ByteStream(self.screen)
        self.lock = threading.Lock()
        self.wanted = {}  # text -> time first shown (None until then)
        work.consoles = getattr(work, "consoles", []) + [self]
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        while True:
            try:
                data = os.read(self.fd, 65536)
            except OSError:
                return
            now = time.time()
            if not data:
                return
            with self.lock:
                self.stream.feed(data)
                if any(v is None for v in self.wanted.values()):
                    text = "\n".join(self.screen.display)
                    for k, v in self.wanted.items():
                        if v is None and k in text:
                            self.wanted[k] = now

    def watch_for(self, text):
        with self.lock:
            self.wanted[text] = None

    def seen(self, text):
        with self.lock:
            return self.wanted.get(text)

    def shows(self, text):
        with self.lock:
            return text in "\n".join(self.screen.display)

    def stop(self):
        try:
            os.kill(self.pid, signal.SIGTERM)
            os.waitpid(self.pid, 0)
        except OSError:
            pass
        try:
            os.close(self.fd)
        except OSError:
            pass


def timed_node(w, n, user):
    """A door of the harness's kind (tcp-listen), its caller timed."""
    orig = web_harness.Caller
    web_harness.Caller = TimedCaller
    try:
        return w.node(n, user, tones=False)
    finally:
        web_harness.Caller = orig


def clock_offset(driver):
    """The browser's wall clock minus ours, from the quickest of 20 round
    trips, and that round trip."""
    best = None
    for _ in range(20):
        t0 = time.time()
        b = driver.execute_script("return performance.timeOrigin + performance.now();") / 1e3
        t1 = time.time()
        if best is None or t1 - t0 < best[1]:
            best = (b - (t0 + t1) / 2, t1 - t0)
    return best


OBSERVER_JS = """
window.__paged = {};
new MutationObserver(function () {
  var now = performance.timeOrigin + performance.now();
  for (var tr of document.querySelectorAll('#node-rows tr.paging'))
    if (!(tr.dataset.node in window.__paged)) window.__paged[tr.dataset.node] = now;
}).observe(document.getElementById('node-rows'), {subtree: true, childList: true, attributes: true,
                                                  characterData: true});
"""

KEYS_JS = """
window.__keys = [];
document.addEventListener('keydown', function (e) {
  window.__keys.push(performance.timeOrigin + e.timeStamp);
}, true);
"""


def rows(driver):
    return driver.execute_script(
        "return Array.from(document.querySelectorAll('#node-rows tr')).map(function (t) { return t.dataset.node; });")


# --- the parts -----------------------------------------------------------------
def page_to_list(w, driver, watch, runs, offset):
    web_ms, console_ms = [], []
    for i in range(1, runs + 1):
        door, caller, _ = timed_node(w, i, "Bench Caller %d" % i)
        caller.wait_for(b"Reason:")
        wait_until("node %d in the browser's list" % i, lambda: str(i) in rows(driver))
        wait_until("node %d on the console's list" % i, lambda: watch.shows("Bench Caller %d" % i))
        reason = "Page run %d" % i
        watch.watch_for("PAGING: " + reason)
        t0 = time.time()
        caller.send(reason.encode() + b"\r")
        shown = wait_until("the page in the browser's list",
                           lambda: driver.execute_script("return window.__paged[%d];" % i))
        seen = wait_until("the page on the console's list", lambda: watch.seen("PAGING: " + reason))
        web_ms.append(shown / 1e3 - offset - t0)
        console_ms.append(seen - t0)
        if i > 1:  # node 1 stays for the keys
            door.terminate()
            door.wait(30)
            wait_until("node %d to leave the list" % i, lambda: str(i) not in rows(driver))
    summary("page start to the list showing it: vantorel-web (Chromium)", web_ms)
    summary("page start to the list showing it: vantorel-console --watch", console_ms)
    return web_ms, console_ms


def key_to_caller(w, driver, caller, count, offset):
    act_on(driver, '#node-rows tr[data-node="1"]', "node 1 in the list", lambda el: el.click())
    # The keys go to the page once it holds the node's view, not the list.
    wait_until("node 1's screen in the browser",
               lambda: view_is(driver, "node") and
               driver.execute_script("return document.querySelectorAll('#screen .row').length") >= 25)
    ActionChains(driver).send_keys(Keys.F1).perform()
    caller.wait_for(b"How can I help you?")
    driver.execute_script(KEYS_JS)
    web = []
    text = "the quick brown fox jumps over the lazy dog "
    for k in range(count):
        before = len(caller.received())
        ActionChains(driver).send_keys(text[k % len(text)]).perform()
        arrived = wait_until("the key at the caller", lambda: caller.first_after(before), 10, 0.002)
        pressed = driver.execute_script("return window.__keys[window.__keys.length - 1];") / 1e3 - offset
        web.append(arrived - pressed)
    act_on(driver, "#detach", "the List button", lambda el: el.click())
    wait_until("the list after the detach", lambda: view_is(driver, "list"))
    summary("key pressed in the browser to the caller's byte", web)

    console = TerminalConsole(w, [os.path.join(BIN, "vantorel-console"), os.path.join(w.sockets, "node1.sock")])
    wait_until("vantorel-console attached", lambda: console.shows("How can I help you?"))
    time.sleep(0.5)
    plain = []
    for k in range(count):
        before = len(caller.received())
        t0 = time.time()
        os.write(console.fd, text[k % len(text)].encode())
        arrived = wait_until("the key at the caller", lambda: caller.first_after(before), 10, 0.002)
        plain.append(arrived - t0)
    console.stop()
    summary("key typed in vantorel-console to the caller's byte", plain)
    return web, plain


def waiting_nodes(w, driver, watch, web_pid, nodes, idle, settle):
    bbs = w.path("many")
    for n in range(1, nodes + 1):
        subprocess.run([os.path.join(SOURCE, "scripts", "make-sample-bbs"), bbs, "--node", str(n), "--local", "off",
                        "--com", "1", "--pager-tones", "off", "--user", "Waiting %d" % n], check=True,
                       stdout=subprocess.DEVNULL)
    callers, doors = [], []
    for n in range(1, nodes + 1):
        mine, theirs = socket.socketpair()
        env = {"VANTOREL_DRIVE_C": bbs, "SYSTEM": "C:\\BBS\\", "VANTOREL_CLOCK": "real", "PATH": "/usr/bin:/bin",
               "VANTOREL_CONSOLE": "listen:%s/node%d.sock" % (w.sockets, n), "VANTOREL_COM1": "fd:3"}
        fd = theirs.fileno()
        door = subprocess.Popen([os.path.join(BIN, "vantorel-fossil"), str(n)], cwd=os.path.join(bbs, "BBS", "PAGER"),
                                env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL, pass_fds=(3,),
                                preexec_fn=lambda fd=fd: (os.dup2(fd, 3), None)[1])
        theirs.close()
        w.processes.append(door)
        doors.append(door)
        callers.append(mine)
    got = [b""] * nodes
    for i, c in enumerate(callers):
        c.settimeout(120)
        while b"WAiTiNG FOR iNPUT" not in got[i]:
            chunk = c.recv(65536)
            if not chunk:
                fail("node %d ended" % (i + 1))
            got[i] += chunk
    wait_until("all %d nodes in the browser's list" % nodes, lambda: len(rows(driver)) >= nodes, 120, 0.5)
    # What the doors said while they started is read and done with, and
    # whatever the browser did meanwhile has run its course: a connection
    # it opens ahead and leaves unused ends at the server's 30 s limit.
    time.sleep(settle)
    for c in callers:
        c.setblocking(False)
        try:
            while c.recv(65536):
                pass
        except BlockingIOError:
            pass
    watch_pid = watch.pid
    print("%d nodes waiting; idle for %.0f s (vantorel-web is process %d)" % (nodes, idle, web_pid), flush=True)
    a_web, a_con = process_figures(web_pid), process_figures(watch_pid)
    t0 = time.time()
    time.sleep(idle)
    wall = time.time() - t0
    b_web, b_con = process_figures(web_pid), process_figures(watch_pid)
    listed = len(rows(driver))
    for label, a, b in (("vantorel-web (one browser watching)", a_web, b_web),
                        ("vantorel-console --watch", a_con, b_con)):
        print("%d waiting nodes, %s, over %.0f s: %.4f %% of a core, %d wake-ups (%d voluntary, %d involuntary), "
              "RSS %d KB" % (nodes, label, wall, 100 * (b[0] - a[0]) / wall, (b[1] - a[1]) + (b[2] - a[2]),
                             b[1] - a[1], b[2] - a[2], b[3]), flush=True)
    print("(the browser listed %d nodes)" % listed)
    for d in doors:
        d.terminate()
    for d in doors:
        d.wait(30)
    for c in callers:
        c.close()


def main():
    ap = argparse.ArgumentParser(description="vantorel-web beside vantorel-console")
    ap.add_argument("--runs", type=int, default=20)
    ap.add_argument("--keys", type=int, default=100)
    ap.add_argument("--nodes", type=int, default=250)
    ap.add_argument("--idle", type=float, default=60)
    ap.add_argument("--settle", type=float, default=35)
    args = ap.parse_args()
    import resource
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))

    w = Work()
    try:
        w.set_password(PASSWORD)
        web = w.web()
        watch = TerminalConsole(w, [os.path.join(BIN, "vantorel-console"), "--watch", w.sockets])
        driver = w.browser()
        driver.get(w.base + "/")
        wait_until("the login page", lambda: driver.find_elements(By.ID, "password"))
        act_on(driver, "#password", "the password field", lambda el: el.send_keys(PASSWORD))
        act_on(driver, "#login", "the login button", lambda el: el.click())
        wait_until("the list", lambda: driver.find_elements(By.ID, "node-rows"))
        driver.execute_script(OBSERVER_JS)
        offset, rtt = clock_offset(driver)
        print("browser clock offset %.3f ms (round trip %.3f ms)" % (offset * 1e3, rtt * 1e3), flush=True)

        page_to_list(w, driver, watch, args.runs, offset)
        caller1 = w.callers[0]
        key_to_caller(w, driver, caller1, args.keys, offset)
        for p in w.processes:
            if p is not web:
                p.terminate()
                p.wait(30)
        if view_is(driver, "node"):
            act_on(driver, "#detach", "the List button", lambda el: el.click())
        wait_until("an empty list", lambda: rows(driver) == [])
        waiting_nodes(w, driver, watch, web.pid, args.nodes, args.idle, args.settle)
    finally:
        for c in getattr(w, "consoles", []):
            c.stop()
        w.close()


if __name__ == "__main__":
    try:
        main()
    except web_harness.Failure as e:
        print("web_bench: %s" % e, file=sys.stderr)
        sys.exit(1)
