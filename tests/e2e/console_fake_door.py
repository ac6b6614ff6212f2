#!/usr/bin/env python3
"""A server on a console socket that is not what a door should be, for
vantorel-console's end-to-end test.

  console_fake_door.py hostile PATH   a hello whose node name holds ESC, OSC
                                      and C1 bytes, a second hello, a screen,
                                      then the end (exit code 0)
  console_fake_door.py frozen PATH    listens with a queue of one and never
                                      takes a connection (a frozen door)
  console_fake_door.py plain PATH     a well-behaved hello, then the end, for
                                      two connections one after the other

Writes "ready" on standard output once it listens; ends when its standard
input closes (or at the end of the hostile or plain conversation).
"""
import os
import socket
import struct
import sys


def frame(kind, payload=b""):
    return bytes([ord(kind)]) + struct.pack("<H", len(payload)) + payload


def text(t):
    return struct.pack("<H", len(t)) + t


HOSTILE = b"\x1b]0;pwned\x07\x1b[2J\xc2\x9b31m\x9b\x9d\xe2\x80\xaeN1"


def converse(conn, node):
    screen = struct.pack("<B", 25) + struct.pack("<HH", 0, 80 * 25) + b"X\x07" * (80 * 25)
    conn.sendall(frame("H", bytes([1]) + text(node)) + frame("H", bytes([1]) + text(b"\x1b]2;again\x07")) +
                 frame("S", screen) + frame("C", bytes([1, 1, 1, 6, 7])))
    # The console's 'V' first, then the end.
    conn.recv(16)
    conn.sendall(frame("E", struct.pack("<i", 0)))
    conn.close()


def main():
    mode, path = sys.argv[1], sys.argv[2]
    s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    s.bind(path)
    s.listen(0 if mode == "frozen" else 4)
    print("ready", flush=True)
    if mode == "frozen":
        sys.stdin.read()
        return
    for _ in range(1 if mode == "hostile" else 2):
        conn, _ = s.accept()
        try:
            converse(conn, HOSTILE if mode == "hostile" else b"7")
        except OSError:
            pass  # a console that went away at once (refused us)
    os.unlink(path)


main()
