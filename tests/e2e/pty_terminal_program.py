"""A real terminal program (picocom) as the caller on a pty: link, RUNS times
in a row: each time the program gets the door's whole first screen, byte for
byte as the door sent it (out=), however soon the door writes after the
program opened the port and set it up. The caller then leaves (picocom's
C-a C-x), which is carrier loss, and the door ends with exit code 0.

  pty_terminal_program.py RUNS WORK_DIR NODE_DIR -- DOOR ARGS...

Every step waits on a condition, with generous bounds.
"""
import os
import select
import subprocess
import sys
import time

PROMPT = b"WAiTiNG FOR iNPUT"
# After the status text: its two line ends, the reason's colours and the
# cursor moved into the reason field, the last bytes of the first screen.
FIRST_SCREEN_END = b"\x1b[4;14H"
LIMIT = 60  # seconds any one step may take before the run counts as failed


def fail(run, message):
    print("pty_terminal_program: run %d: %s" % (run, message), file=sys.stderr)
    sys.exit(1)


def read_until(run, fd, done):
    """What fd gives until done(got) or its end; None when it ended."""
    got = b""
    deadline = time.time() + LIMIT
    while time.time() < deadline:
        ready, _, _ = select.select([fd], [], [], 0.1)
        if not ready:
            continue
        try:
            data = os.read(fd, 65536)
        except OSError:  # EIO: the program's terminal closed
            data = b""
        if not data:
            return got, True
        got += data
        if done(got):
            return got, False
    fail(run, "timed out; got %d bytes: %r" % (len(got), got[-80:]))


def one_run(run, work, node_dir, door_cmd):
    link = os.path.join(work, "com1")
    sent = os.path.join(work, "sent.bin")
    if os.path.exists(sent):
        os.unlink(sent)
    env = dict(os.environ)
    env["VANTOREL_COM1"] = "pty:%s,out=%s" % (link, sent)
    door = subprocess.Popen(door_cmd, cwd=node_dir, env=env,
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    deadline = time.time() + LIMIT
    while not os.path.islink(link):
        if door.poll() is not None:
            fail(run, "the door ended before making its link: %s" % door.stderr.read())
        if time.time() > deadline:
            fail(run, "no link at " + link)
        time.sleep(0.02)
    master, slave = os.openpty()
    program = subprocess.Popen(["picocom", "-q", "-b", "9600", link], stdin=slave,
                               stdout=slave, stderr=slave, start_new_session=True)
    os.close(slave)
    got, ended = read_until(run, master, lambda g: PROMPT in g and g.endswith(FIRST_SCREEN_END))
    if ended:
        fail(run, "picocom ended early: %r" % got[-200:])
    os.write(master, b"\x01\x18")  # C-a C-x: leave without resetting the port
    rest, _ = read_until(run, master, lambda g: False)
    got += rest
    os.close(master)
    try:
        program.wait(timeout=LIMIT)
        code = door.wait(timeout=LIMIT)
    except subprocess.TimeoutExpired:
        program.kill()
        door.kill()
        fail(run, "the program or the door did not end")
    if code != 0:
        fail(run, "the door's exit code is %d: %s" % (code, door.stderr.read()))
    if os.path.lexists(link):
        fail(run, "the link was left behind")
    expected = open(sent, "rb").read()
    if not expected.endswith(FIRST_SCREEN_END) or len(expected) < 1000:
        fail(run, "the door sent %d bytes, not its first screen" % len(expected))
    if expected not in got:
        fail(run, "picocom got %d bytes, not the door's %d: %r" % (len(got), len(expected), got[:120]))


def main(argv):
    cut = argv.index("--")
    runs, work, node_dir = int(argv[1]), argv[2], argv[3]
    for run in range(1, runs + 1):
        one_run(run, work, node_dir, argv[cut + 1:])
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
