"""The caller's screen as a real terminal emulator (pyte) renders what the
caller receives over a tcp-listen link: the paging screen's frame, its time
and status fields on their rows and columns and the reason where it was
typed, for the first page, a page made again, and a page made again after a
chat. The sysop's keys come from a terminal of its own (VANTOREL_CONSOLE).

  caller_screen_pyte.py TERMINAL OPTIONS NODE_DIR DUMP -- DOOR ARGS...
  caller_screen_pyte.py --door TERMINAL HANDOVER CALLER WORK -- LAUNCHER

The second form runs vantorel-door as a BBS does, with its defaults: the
caller's connection is a socket pair whose end is DOOR32.SYS's socket
(HANDOVER "socket") or the door's standard input and output with DOOR.SYS
(HANDOVER "stdio"); CALLER is "auto" (the launcher's default, no option) or
the value of --caller. The terminal answers the launcher's cursor position
questions as that terminal would: "xterm" (UTF-8, a clear does not home),
"utf8-bbs" (UTF-8, homes), "cp437-bbs" (code page 437, homes) or "silent"
(code page 437, homes, never answers). The sysop watches and answers on the
node's console socket, whose screen is the door's local screen: the caller's
screen equals it on the first page, a page made again and in a chat, and at
the end equals the screen dump. The caller's Backspace is DEL: it erases in
the reason and the chat, except with --caller cp437, where DEL is the glyph.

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
    def __init__(self, port, screen, sock=None, cp437=False):
        deadline = time.time() + LIMIT
        while sock is None:
            try:
                sock = socket.create_connection(("127.0.0.1", port), timeout=1)
                break
            except OSError:
                if time.time() > deadline:
                    fail("nobody listens on port %d" % port)
                time.sleep(0.05)
        self.sock = sock
        self.sock.setblocking(False)
        self.screen = screen
        # A CP437 terminal draws every byte from 128 up, and 127, as a glyph.
        self.cp437 = cp437
        self.stream = pyte.Stream(screen) if cp437 else pyte.ByteStream(screen)
        self.got = b""

    def feed(self, data):
        if self.cp437:
            self.stream.feed(data.decode("cp437").replace("\x7f", "\u2302"))
        else:
            self.stream.feed(data)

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
        self.feed(data)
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


def quit_session(caller, process, program):
    """The caller quits; the program must end with exit code 0."""
    caller.send(b"q\r")
    while caller.pump(0.05):
        pass
    code = process.wait(timeout=LIMIT)
    if code != 0:
        fail("%s's exit code is %d: %s" % (program, code, process.stderr.read()))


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
        quit_session(caller, door, "the door")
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


# ---------------------------------------------------------------- through vantorel-door

QUESTIONS = b"\x1b7\r\xc3\xa9\x1b[6n\x1b[2J\x1b[6n\x1b8"
DOOR32_SYS = b"2\r\n7\r\n38400\r\nSomebbs 1.0\r\n12\r\nJane Doe\r\nJDoe\r\n100\r\n54\r\n1\r\n1\r\n"
DOOR_SYS = b"COM1:\r\n38400\r\n8\r\n1\r\n38400\r\nY\r\nY\r\nY\r\nY\r\nJane Doe\r\nSpringfield\r\n" \
    b"555-0100\r\n555-0199\r\nSECRET\r\n100\r\n12\r\n03/14/88\r\n3240\r\n54\r\nGR\r\n23\r\nY\r\n" \
    b"1\r\n7\r\n01/01/99\r\n1\r\nY\r\n0\r\n0\r\n0\r\n999999\r\n"
SOCKET_HANDLE = 7
F1, ESC = 0x3B00, 0x011B


class AnsweringScreen(pyte.Screen):
    """A terminal that answers cursor position reports, drawing UTF-8 as one
    cell or not (the caller's stream decides), homing on a clear or not."""

    def __init__(self, columns, rows, homes, answers):
        super().__init__(columns, rows)
        self.homes = homes
        self.answers = answers
        self.sock = None

    def erase_in_display(self, how=0, *args, **kwargs):
        super().erase_in_display(how, *args, **kwargs)
        if how == 2 and self.homes:
            self.cursor_position()

    def write_process_input(self, data):
        if self.answers and self.sock is not None:
            self.sock.sendall(data.encode("ascii"))


def local_glyph(ch):
    if ch == 0:
        return " "
    return bytes([ch]).decode("cp437").replace("\x7f", "\u2302") if ch >= 0x20 else chr(0x2400 + ch)


class Console:
    """The node's console socket: the door's local screen as it changes, and
    the sysop's keys."""

    def __init__(self, path, caller):
        deadline = time.time() + LIMIT
        while True:
            try:
                self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
                self.sock.connect(path)
                break
            except OSError:
                self.sock.close()
                if time.time() > deadline:
                    fail("no console on " + path)
                # The caller's terminal answers the door's questions meanwhile.
                caller.pump(0.05)
        self.sock.sendall(b"V\x00\x00")
        self.sock.setblocking(False)
        self.rows = 25
        self.cells = [" "] * (80 * 50)
        self.buffer = b""

    def pump(self):
        while True:
            try:
                data = self.sock.recv(65536)
            except BlockingIOError:
                break
            if not data:
                break
            self.buffer += data
        while len(self.buffer) >= 3:
            size = self.buffer[1] | self.buffer[2] << 8
            if len(self.buffer) < 3 + size:
                break
            kind, payload = self.buffer[0:1], self.buffer[3:3 + size]
            self.buffer = self.buffer[3 + size:]
            if kind == b"S":
                self.rows = payload[0]
                at = 1
                while at + 4 <= len(payload):
                    first = payload[at] | payload[at + 1] << 8
                    count = payload[at + 2] | payload[at + 3] << 8
                    at += 4
                    for i in range(count):
                        self.cells[first + i] = local_glyph(payload[at + 2 * i])
                    at += 2 * count

    def display(self):
        return ["".join(self.cells[r * 80:(r + 1) * 80]) for r in range(self.rows)]

    def key(self, code):
        self.sock.sendall(b"K\x02\x00" + bytes([code & 0xFF, code >> 8]))


def expect_same_screens(caller, console, when):
    """Until the caller's screen is the local one (frames come at most every
    30 ms and bytes in pieces), at most LIMIT seconds."""
    deadline = time.time() + LIMIT
    while True:
        console.pump()
        theirs, ours = caller.screen.display, console.display()
        if theirs == ours:
            return
        if time.time() > deadline:
            rows = [r for r in range(25) if theirs[r] != ours[r]]
            fail("%s: the caller's screen is not the local one; row %d: the caller sees %r, the local "
                 "screen shows %r\nthe caller's screen:\n%s\nthe local screen:\n%s" %
                 (when, rows[0] + 1, theirs[rows[0]], ours[rows[0]], "\n".join(theirs), "\n".join(ours)))
        caller.pump(0.02)


CHAT_OPENING = "This is Sysop, How can I help you?"


def expect_chat_screens(caller, console, typed):
    """In the chat, as the door is made: the chat opens with CR LF LF, and
    the door's local screen does not follow a line feed alone (nothing is
    drawn for it and the cursor stays) where every terminal moves a row down;
    and the local half of a rub-out is the local screen's own. So the chat's
    lines are one row lower on the caller's screen than on the local one,
    each beginning with the same text; every other row is the same."""
    deadline = time.time() + LIMIT
    while True:
        console.pump()
        theirs, ours = caller.screen.display, console.display()
        mine = [r for r in range(22) if ours[r].startswith(CHAT_OPENING)]
        if mine:
            top = mine[0]
            if theirs[:top] == ours[:top] and theirs[top + 3:] == ours[top + 3:] and \
                    theirs[top + 1].startswith(CHAT_OPENING) and ours[top + 1].startswith(typed) and \
                    theirs[top + 2].startswith(typed):
                return
        if time.time() > deadline:
            fail("in the chat: the caller's screen is not the local one with the chat a row lower\n"
                 "the caller's screen:\n%s\nthe local screen:\n%s" % ("\n".join(theirs), "\n".join(ours)))
        caller.pump(0.02)


class PtyMaster:
    """The BBS's side of a pseudo-terminal, used as the caller's socket."""

    def __init__(self, fd):
        self.fd = fd

    def fileno(self):
        return self.fd

    def setblocking(self, flag):
        os.set_blocking(self.fd, flag)

    def recv(self, n):
        try:
            return os.read(self.fd, n)
        except BlockingIOError:
            raise
        except OSError:  # EIO: the door's side is closed
            return b""

    def sendall(self, data):
        while data:
            try:
                data = data[os.write(self.fd, data):]
            except BlockingIOError:
                select.select([], [self.fd], [], 1)

    def close(self):
        os.close(self.fd)


class TelnetClient:
    """A caller's raw TCP connection as a telnet client uses it: what the
    terminal gets has the telnet commands taken out, and the client says
    what it will do (window size) and sends a no-operation between keys."""

    IAC, SB, SE = 255, 250, 240

    def __init__(self, sock):
        self.sock = sock
        self.state = 0  # 0 data, 1 after IAC, 2 option, 3 in SB, 4 IAC in SB
        self.sock.sendall(b"\xff\xfb\x1f\xff\xfa\x1f\x00\x50\x00\x19\xff\xf0")

    def fileno(self):
        return self.sock.fileno()

    def setblocking(self, flag):
        self.sock.setblocking(flag)

    def recv(self, n):
        raw = self.sock.recv(n)
        if not raw:
            return b""
        out = bytearray()
        for b in raw:
            if self.state == 0:
                if b == self.IAC:
                    self.state = 1
                else:
                    out.append(b)
            elif self.state == 1:
                self.state = {self.IAC: 0, self.SB: 3}.get(b, 2 if 251 <= b <= 254 else 0)
                if b == self.IAC:
                    out.append(b)
            elif self.state == 2:
                self.state = 0
            elif self.state == 3:
                self.state = 4 if b == self.IAC else 3
            else:
                self.state = 0 if b == self.SE else 3
        if not out and self.state == 0:
            # Only commands came: nothing for the terminal yet, but not the end.
            raise BlockingIOError
        return bytes(out)

    def sendall(self, data):
        self.sock.sendall(data.replace(b"\xff", b"\xff\xff").replace(b"e", b"e\xff\xf1"))


def door32(handle):
    return DOOR32_SYS.replace(b"2\r\n7\r\n", b"2\r\n%d\r\n" % handle, 1)


def tcp_pair():
    """A connected pair of loopback TCP sockets (the BBS's end, the door's)."""
    server = socket.socket()
    server.bind(("127.0.0.1", 0))
    server.listen(1)
    bbs = socket.create_connection(server.getsockname())
    door_end, _ = server.accept()
    server.close()
    return bbs, door_end


def start_door(handover, command, env, work):
    """The door started as the BBS convention HANDOVER starts doors: the
    launcher's process and the BBS's end of the caller's connection. The
    command lines are the README's, with the placeholders filled in."""
    quiet = dict(stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    drop32 = os.path.join(work, "door32.sys")
    door_sys = os.path.join(work, "DOOR.SYS")
    open(door_sys, "wb").write(DOOR_SYS)

    def inherit(pair, handle, extra, drop_handle=None, env=env):
        """The door's end of the pair as descriptor HANDLE of the door."""
        moved = []
        for s in pair:  # neither end may sit on HANDLE itself
            if s.fileno() == handle:
                moved.append(s.dup())
                s.close()
            else:
                moved.append(s)
        bbs, end = moved
        open(drop32, "wb").write(door32(handle if drop_handle is None else drop_handle))
        os.dup2(end.fileno(), handle, inheritable=True)
        door = subprocess.Popen(command + extra + [drop32], env=env, pass_fds=(handle,), **quiet)
        os.close(handle)
        end.close()
        return door, bbs

    if handover == "socket":  # DOOR32.SYS: a socket pair's end, its number on line 2
        return inherit(socket.socketpair(), SOCKET_HANDLE, [])
    if handover == "handle":  # the node's loopback TCP pair, the socket's number as %H too
        return inherit(tcp_pair(), 5, ["--link", "fd:%H,telnet=passive".replace("%H", "5")])
    if handover == "raw-telnet":  # the caller's own TCP connection, telnet and all
        door, bbs = inherit(tcp_pair(), 6, [])
        return door, TelnetClient(bbs)
    if handover == "fd3":  # a socket pair on descriptor 3, named in DOOR_SOCKET_FD
        return inherit(socket.socketpair(), 3, ["--link", "fd:3"], drop_handle=0,
                       env=dict(env, DOOR_SOCKET_FD="3"))
    if handover == "connect-back":  # a port the BBS listens on, named as {srvPort}
        server = socket.socket()
        server.bind(("127.0.0.1", 0))
        server.listen(1)
        port = server.getsockname()[1]
        open(drop32, "wb").write(door32(0))
        link = "tcp:127.0.0.1:{srvPort}".replace("{srvPort}", str(port))
        door = subprocess.Popen(command + ["--link", link, drop32], env=env, **quiet)
        server.settimeout(LIMIT)
        try:
            bbs, _ = server.accept()
        except socket.timeout:
            door.kill()
            fail("the door did not connect to the BBS's port")
        server.close()
        return door, bbs
    if handover == "stdio":  # DOOR.SYS, the caller on a socket pair as standard input and output
        bbs, end = socket.socketpair()
        door = subprocess.Popen(command + [door_sys], env=env, stdin=end.fileno(), stdout=end.fileno(),
                                stderr=subprocess.PIPE)
        end.close()
        return door, bbs
    if handover == "pty":  # DOOR.SYS, the caller on a pseudo-terminal as standard input and output
        master, slave = os.openpty()
        door = subprocess.Popen(command + [door_sys], env=env, stdin=slave, stdout=slave,
                                stderr=subprocess.PIPE, start_new_session=True)
        os.close(slave)
        return door, PtyMaster(master)
    fail("unknown handover " + handover)


def door_main(argv):
    cut = argv.index("--")
    terminal, handover, caller_kind, work = argv[2], argv[3], argv[4], argv[5]
    launcher = argv[cut + 1]
    utf8 = terminal in ("xterm", "utf8-bbs")
    screen = AnsweringScreen(80, 25, homes=terminal != "xterm", answers=terminal != "silent")
    del_is_backspace = caller_kind != "cp437"
    asked = caller_kind == "auto"

    config = os.path.join(work, "vantorel.toml")
    with open(config, "w") as f:
        f.write("status_bar = false\npager_tones = false\nchat_available = true\n")
    consoles = os.path.join(work, "consoles")
    command = [launcher, "--state", os.path.join(work, "state"), "--config", config,
               "--console-dir", consoles, "--node", "1"]
    if caller_kind != "auto":
        command += ["--caller", caller_kind]
    env = dict(os.environ)
    env["VANTOREL_SCREEN"] = os.path.join(work, "screen.txt")
    env["VANTOREL_TRACE"] = os.path.join(work, "trace.txt")
    env.pop("VANTOREL_CONSOLE", None)
    door, bbs = start_door(handover, command, env, work)
    screen.sock = bbs
    caller = Caller(0, screen, sock=bbs, cp437=not utf8)
    try:
        console = Console(os.path.join(consoles, "node1.sock"), caller)
        # The first page.
        caller.wait_for(FIRST_SCREEN_END, 1, REASON_FIELD)
        if caller.got.startswith(QUESTIONS) != asked:
            fail("the questions were %s" % ("not asked" if asked else "asked"))
        expect_same_screens(caller, console, "first page")
        expect_frame(screen, "first page")
        # The caller's Backspace on a mistyped key, in the reason.
        caller.send(b"Nex\x7fed help\r")
        caller.wait_for(b"SYSOP iS UNAVAiLABLE", 1, PROMPT_END)
        expect_reason(screen, "Need help" if del_is_backspace else "Nex\u2302ed help", "first page")
        expect_same_screens(caller, console, "first page, unanswered")

        # A page made again, answered with a chat while the reason is typed.
        caller.send(b"a\r")
        caller.wait_for(FIRST_SCREEN_END, 2, REASON_FIELD)
        expect_same_screens(caller, console, "page made again")
        expect_frame(screen, "page made again")
        caller.send(b"Again")
        caller.wait_for(b"Again", 1)
        console.key(F1)
        caller.wait_for(b"How can I help you?", 1)
        caller.send(b"Hellp\x7fo sysop\r")
        caller.wait_for(b"sysop", 1)
        # The caller's DEL erased the p (or, a glyph, stayed) on both screens.
        expect_chat_screens(caller, console, "Hello sysop" if del_is_backspace else "Hellp\u2302o sysop")
        console.key(ESC)
        caller.wait_for(b"Ending Chat.", 1)
        caller.wait_for(b"SYSOP iS UNAVAiLABLE", 2, PROMPT_END)

        # A page made again after the chat, then the end.
        caller.send(b"a\r")
        caller.wait_for(FIRST_SCREEN_END, 3, REASON_FIELD)
        expect_same_screens(caller, console, "page after a chat")
        caller.send(b"Third try\r")
        caller.wait_for(b"SYSOP iS UNAVAiLABLE", 3, PROMPT_END)
        expect_same_screens(caller, console, "page after a chat, unanswered")
        quit_session(caller, door, "the launcher")
        # What the questions found, in the trace.
        found = {"xterm": r"utf8 home, answered", "utf8-bbs": r"utf8, answered",
                 "cp437-bbs": r"cp437, answered", "silent": r"cp437, no answer"}[terminal]
        trace = open(env["VANTOREL_TRACE"]).read()
        traced = re.findall(r"^\d+\.\d{3} COM1 caller (.*) in (\d+\.\d{3}) s$", trace, re.M)
        if not asked:
            if traced:
                fail("the trace has questions that were not asked: %r" % traced)
        elif len(traced) != 1 or not re.fullmatch(found, traced[0][0]) or \
                (terminal == "silent") != (float(traced[0][1]) >= 0.7):
            fail("the trace does not say %r: %s" % (found, trace))
        # At the end, the screen dump.
        local = open(env["VANTOREL_SCREEN"], encoding="utf-8").read().split("\n")[1:26]
        for r in range(1, 26):
            if row(screen, r).rstrip() != local[r - 1].rstrip():
                fail("at the end, row %d: the caller sees %r, the screen dump shows %r" %
                     (r, row(screen, r), local[r - 1]))
    finally:
        if door.poll() is None:
            door.kill()
            door.wait()
    return 0


if __name__ == "__main__":
    sys.exit(door_main(sys.argv) if sys.argv[1] == "--door" else main(sys.argv))
