"""The caller's screen as a real terminal emulator (pyte) renders what the
caller receives over a tcp-listen link: the paging screen's frame, its time
and status fields on their rows and columns and the reason where it was
typed, for the first page, a page made again, and a page made again after a
chat. The sysop's keys come from a terminal of its own (VANTOREL_CONSOLE).

  caller_screen_pyte.py TERMINAL OPTIONS NODE_DIR DUMP -- DOOR ARGS...

TERMINAL: "xterm" (a clear does not move the cursor, as in xterm) or "bbs"
(a clear also homes the cursor, as a BBS terminal does). OPTIONS: the link's
options after tcp-listen:HOST:PORT (such as ",utf8,home"). With "xterm" and
no home option the frame of a page made again is expected off its rows
(which shows that the check sees the fault).
"""
import os
import re
import select
import socket
import subprocess
import sys
import time

import pyte

LIMIT = 60  # seconds any one step may take before the run counts as failed
FIRST_SCREEN_END = b"WAiTiNG FOR iNPUT ...             \r\n\r\n"
REASON_FIELD = b"\x1b[4;14H"
PROMPT_END = b"uit"


def fail(message):
    print("caller_screen_pyte: " + message, file=sys.stderr)
    sys.exit(1)


class BbsScreen(pyte.Screen):
    """A terminal that homes its cursor when the whole screen is cleared."""

    def erase_in_display(self, how=0, *args, **kwargs):
        super().erase_in_display(how, *args, **kwargs)
        if how == 2:
            self.cursor_position()


class Caller:
    def __init__(self, port, screen):
        deadline = time.time() + LIMIT
        while True:
            try:
                self.sock = socket.create_connection(("127.0.0.1", port), timeout=1)
                break
            except OSError:
                if time.time() > deadline:
                    fail("nobody listens on port %d" % port)
                time.sleep(0.05)
        self.sock.setblocking(False)
        self.screen = screen
        self.stream = pyte.ByteStream(screen)
        self.got = b""

    def pump(self, timeout):
        ready, _, _ = select.select([self.sock], [], [], timeout)
        if not ready:
            return True
        try:
            data = self.sock.recv(65536)
        except BlockingIOError:
            return True
        if not data:
            return False
        self.got += data
        self.stream.feed(data)
        return True

    def wait_for(self, what, count, also=None):
        """Until `what` has come `count` times (and then `also` after it)."""
        deadline = time.time() + LIMIT
        while time.time() < deadline:
            at = -1
            for _ in range(count):
                at = self.got.find(what, at + 1)
                if at < 0:
                    break
            if at >= 0 and (also is None or self.got.find(also, at) >= 0):
                return
            if not self.pump(0.05):
                fail("the door hung up while waiting for %r" % what)
        fail("timed out waiting for %r (x%d); the screen:\n%s" % (what, count, "\n".join(self.screen.display)))

    def send(self, text):
        self.sock.sendall(text)


def row(screen, r):
    return screen.display[r - 1]


def cells(screen, r, c, n):
    return row(screen, r)[c - 1:c - 1 + n]


def frame_problems(screen):
    """What is wrong with the frame, the time and the status field."""
    problems = []
    expect = {
        1: "." + "-" * 76 + ".",
        7: "`" + "-" * 76 + "'",
        9: "  `" + "-" * 24 + "' `" + "-" * 45 + "'",
    }
    for r, text in expect.items():
        if cells(screen, r, 1, len(text)) != text:
            problems.append("row %d is %r" % (r, row(screen, r)))
    if not re.fullmatch(r"\|.*\|", cells(screen, 2, 1, 78).strip()) or "Vantorel" not in row(screen, 2):
        problems.append("row 2 (the title) is %r" % row(screen, 2))
    if cells(screen, 4, 1, 12) != "| [Reason:] ":
        problems.append("row 4 (the reason's frame) is %r" % row(screen, 4))
    if cells(screen, 8, 1, 16) != "  | Local Time: " or cells(screen, 8, 28, 12) != "| | STATUS:[":
        problems.append("row 8 (the fields' frame) is %r" % row(screen, 8))
    if not re.fullmatch(r"(Sun|Mon|Tue|Wed|Thu|Fri|Sat), \d\d:\d\d ", cells(screen, 8, 17, 11)):
        problems.append("the time field (row 8, columns 17-27) is %r" % cells(screen, 8, 17, 11))
    if cells(screen, 8, 74, 3) != "] |":
        problems.append("the status field's end (row 8, column 74) is %r" % cells(screen, 8, 74, 3))
    return problems


def expect_status(screen, text, when):
    got = cells(screen, 8, 40, 34)
    if got != text.ljust(34)[:34]:
        fail("%s: the status field (row 8, columns 40-73) is %r:\n%s" % (when, got, "\n".join(screen.display)))


def expect_reason(screen, reason, when):
    got = cells(screen, 4, 14, len(reason))
    if got != reason:
        fail("%s: the reason (row 4, column 14) is %r:\n%s" % (when, got, "\n".join(screen.display)))


def expect_frame(screen, when):
    problems = frame_problems(screen)
    if problems:
        fail("%s: %s; the screen:\n%s" % (when, "; ".join(problems), "\n".join(screen.display)))


def main(argv):
    cut = argv.index("--")
    terminal, options, node_dir, dump = argv[1], argv[2], argv[3], argv[4]
    door_cmd = argv[cut + 1:]
    expect_fault = terminal == "xterm" and ",home" not in options
    probe = socket.socket()
    probe.bind(("127.0.0.1", 0))
    port = probe.getsockname()[1]
    probe.close()

    console, console_side = os.openpty()
    env = dict(os.environ)
    env["VANTOREL_COM1"] = "tcp-listen:127.0.0.1:%d%s" % (port, options)
    env["VANTOREL_CONSOLE"] = os.ttyname(console_side)
    env["VANTOREL_SCREEN"] = dump
    env["TERM"] = "xterm"
    door = subprocess.Popen(door_cmd, cwd=node_dir, env=env, stdin=subprocess.DEVNULL,
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    os.close(console_side)

    def drain_console():
        while select.select([console], [], [], 0)[0]:
            try:
                if not os.read(console, 65536):
                    break
            except OSError:
                break

    def sysop_key(data):
        drain_console()
        os.write(console, data)

    screen = (BbsScreen if terminal == "bbs" else pyte.Screen)(80, 25)
    caller = Caller(port, screen)
    try:
        # The first page.
        caller.wait_for(FIRST_SCREEN_END, 1, REASON_FIELD)
        expect_frame(screen, "first page")
        expect_status(screen, "WAiTiNG FOR iNPUT ...", "first page")
        caller.send(b"Need help\r")
        caller.wait_for(b"SYSOP iS UNAVAiLABLE", 1, PROMPT_END)
        expect_frame(screen, "first page, unanswered")
        expect_reason(screen, "Need help", "first page")
        expect_status(screen, "SYSOP iS UNAVAiLABLE FOR CHAT ... ", "first page")

        # A page made again.
        caller.send(b"a\r")
        caller.wait_for(FIRST_SCREEN_END, 2, REASON_FIELD)
        if expect_fault:
            if not frame_problems(screen):
                fail("without home, the frame of a page made again was in place: the check cannot see the fault")
            caller.sock.close()
            door.wait(timeout=LIMIT)
            return 0
        expect_frame(screen, "page made again")
        expect_status(screen, "WAiTiNG FOR iNPUT ...", "page made again")
        # The sysop answers with a chat while the reason is typed; the paging
        # then starts, and the caller pages once more.
        caller.send(b"Again")
        caller.wait_for(b"Again", 1)
        sysop_key(b"\x1bOP")  # F1
        caller.wait_for(b"How can I help you?", 1)
        caller.send(b"Hello sysop\r")
        caller.wait_for(b"Hello sysop", 1)
        sysop_key(b"\x1b")  # ESC ends the chat
        caller.wait_for(b"Ending Chat.", 1)
        caller.wait_for(b"SYSOP iS UNAVAiLABLE", 2, PROMPT_END)
        expect_status(screen, "SYSOP iS UNAVAiLABLE FOR CHAT ... ", "after the chat")

        # A page made again after the chat.
        caller.send(b"a\r")
        caller.wait_for(FIRST_SCREEN_END, 3, REASON_FIELD)
        expect_frame(screen, "page after a chat")
        expect_status(screen, "WAiTiNG FOR iNPUT ...", "page after a chat")
        caller.send(b"Third try\r")
        caller.wait_for(b"SYSOP iS UNAVAiLABLE", 3, PROMPT_END)
        expect_frame(screen, "page after a chat, unanswered")
        expect_reason(screen, "Third try", "page after a chat")
        caller.send(b"q\r")
        while caller.pump(0.05):
            pass
        code = door.wait(timeout=LIMIT)
        if code != 0:
            fail("the door's exit code is %d: %s" % (code, door.stderr.read()))
        # The caller's screen is the local one, row for row (the status bar is
        # off, so both screens start at row 1).
        local = open(dump, encoding="utf-8").read().split("\n")[1:26]
        for r in range(1, 11):
            if row(screen, r).rstrip() != local[r - 1].rstrip():
                fail("row %d: the caller sees %r, the local screen shows %r" % (r, row(screen, r), local[r - 1]))
    finally:
        if door.poll() is None:
            door.kill()
            door.wait()
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
