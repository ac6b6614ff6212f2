"""The BBS side of a door session for the door_*.sh scripts: the caller's
connection is one end of a socket pair, the other end is handed to the door
as descriptor 7 (fd) or as its standard input and output (stdio). The
caller's keys are all written before the door starts, so a run on the
virtual clock goes the same way every time; the connection stays open until
the door ends, and every byte the door sends is kept.

  door_peer.py fd|stdio KEYS RECEIVED -- COMMAND...

The exit code is the door's (1 when the peer itself failed).
"""
import os
import select
import socket
import subprocess
import sys
import time

HANDLE = 7
LIMIT = 120  # seconds the door may take before the run counts as failed


def fail(message):
    print("door_peer: " + message, file=sys.stderr)
    sys.exit(1)


def main():
    if len(sys.argv) < 5 or sys.argv[4] != "--":
        fail("usage: door_peer.py fd|stdio KEYS RECEIVED -- COMMAND...")
    mode, keys_file, received_file, command = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[5:]
    bbs, door_end = socket.socketpair()
    keys = open(keys_file, "rb").read()
    bbs.sendall(keys)  # a socket pair holds far more than a caller types
    if mode == "fd":
        os.dup2(door_end.fileno(), HANDLE, inheritable=True)
        door = subprocess.Popen(command, pass_fds=(HANDLE,))
        os.close(HANDLE)
    elif mode == "stdio":
        door = subprocess.Popen(command, stdin=door_end.fileno(), stdout=door_end.fileno())
    else:
        fail("unknown mode " + mode)
    door_end.close()
    got = b""
    deadline = time.time() + LIMIT
    while True:
        if time.time() > deadline:
            door.kill()
            fail("the door did not end; got %d bytes" % len(got))
        ready, _, _ = select.select([bbs], [], [], 0.05)
        if ready:
            data = bbs.recv(65536)
            if not data:  # every copy of the door's end is closed: the door ended
                break
            got += data
        elif door.poll() is not None:
            # The door ended; what it sent is in the socket already.
            bbs.setblocking(False)
            try:
                while True:
                    data = bbs.recv(65536)
                    if not data:
                        break
                    got += data
            except BlockingIOError:
                pass
            break
    code = door.wait(timeout=LIMIT)
    open(received_file, "wb").write(got)
    sys.exit(code)


main()
