"""The other end of a COM port link for the link_*.sh scripts: a BBS that
hands the caller's terminal or socket to the door (stdio, fd:N), and a
terminal program on a pty: link. Each waits on conditions, not on delays.

  link_peer.py stdio  idle|hangup RECEIVED -- DOOR ARGS...
  link_peer.py fd     idle|hangup RECEIVED SETTING -- DOOR ARGS...
  link_peer.py pty    idle|hangup RECEIVED PATH

idle: read what the door sends until it ends by itself; then check that the
link the BBS handed over is still the BBS's to use. hangup: wait for the
door's prompt, then hang up. RECEIVED gets every byte the door's caller got.
For stdio and fd the exit code is the door's (1 when a check failed); SETTING
has {fd} where the descriptor number goes.
"""
import os
import select
import socket
import subprocess
import sys
import termios
import time

PROMPT = b"WAiTiNG FOR iNPUT"
LIMIT = 60  # seconds any one step may take before the run counts as failed


def fail(message):
    print("link_peer: " + message, file=sys.stderr)
    sys.exit(1)


def read_some(fd, timeout):
    """Bytes from fd, b"" when there are none within timeout, None at the end."""
    ready, _, _ = select.select([fd], [], [], timeout)
    if not ready:
        return b""
    try:
        data = os.read(fd, 65536)
    except OSError:  # EIO: the other side of a terminal is gone
        return None
    return data if data else None


def collect(fd, until, done=lambda got: False):
    """Read fd until it ends, until() is true with nothing left to read, or
    done(got) is true."""
    got = b""
    deadline = time.time() + LIMIT
    while time.time() < deadline:
        data = read_some(fd, 0.05)
        if data is None:
            return got
        got += data
        if done(got):
            return got
        if not data and until():
            return got
    fail("timed out; got %d bytes" % len(got))


def wait_door(door):
    try:
        return door.wait(timeout=LIMIT)
    except subprocess.TimeoutExpired:
        door.kill()
        fail("the door did not end")


def stdio(mode, received, cmd):
    master, slave = os.openpty()
    before = termios.tcgetattr(slave)
    door = subprocess.Popen(cmd, stdin=slave, stdout=slave)
    if mode == "idle":
        got = collect(master, lambda: door.poll() is not None)
        code = wait_door(door)
        got += collect(master, lambda: True)
        open(received, "wb").write(got)
        # The terminal is the BBS's again, as it left it.
        if termios.tcgetattr(slave) != before:
            fail("terminal modes not restored")
        os.write(slave, b"bbs")
        if collect(master, lambda: True, lambda g: g == b"bbs") != b"bbs":
            fail("the terminal is not usable after the door")
        return code
    got = collect(master, lambda: False, lambda g: PROMPT in g)
    open(received, "wb").write(got)
    os.close(master)  # the caller's side goes away: a hang-up
    return wait_door(door)


def fd(mode, received, setting, cmd):
    door_end, caller = socket.socketpair()
    env = dict(os.environ, VANTOREL_COM1=setting.replace("{fd}", str(door_end.fileno())))
    door = subprocess.Popen(cmd, env=env, pass_fds=[door_end.fileno()])
    if mode == "idle":
        got = collect(caller.fileno(), lambda: door.poll() is not None)
        code = wait_door(door)
        got += collect(caller.fileno(), lambda: True)
        open(received, "wb").write(got)
        # The socket was not shut down: the BBS talks to its caller again.
        door_end.sendall(b"bbs")
        if collect(caller.fileno(), lambda: True, lambda g: g == b"bbs") != b"bbs":
            fail("the socket is not usable after the door")
        caller.sendall(b"key")
        if collect(door_end.fileno(), lambda: True, lambda g: g == b"key") != b"key":
            fail("the socket does not carry the caller's keys after the door")
        return code
    door_end.close()  # only the door holds its end now
    got = collect(caller.fileno(), lambda: False, lambda g: PROMPT in g)
    open(received, "wb").write(got)
    caller.close()
    return wait_door(door)


def pty(mode, received, path):
    deadline = time.time() + LIMIT
    while not os.path.islink(path):
        if time.time() > deadline:
            fail("no link at " + path)
        time.sleep(0.02)
    terminal = os.open(path, os.O_RDWR | os.O_NOCTTY)
    if mode == "idle":
        got = collect(terminal, lambda: False)  # to the end of the pseudo-terminal
    else:
        got = collect(terminal, lambda: False, lambda g: PROMPT in g)
    os.close(terminal)
    open(received, "wb").write(got)
    return 0


def main(argv):
    if "--" in argv:
        cut = argv.index("--")
        argv, cmd = argv[:cut], argv[cut + 1:]
    kind, mode, received = argv[1], argv[2], argv[3]
    if mode not in ("idle", "hangup"):
        fail("mode " + mode)
    if kind == "stdio":
        return stdio(mode, received, cmd)
    if kind == "fd":
        return fd(mode, received, argv[4], cmd)
    if kind == "pty":
        return pty(mode, received, argv[4])
    fail("kind " + kind)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
