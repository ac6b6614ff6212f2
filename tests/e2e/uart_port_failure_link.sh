#!/usr/bin/env bash
# vantorel-uart with a caller waiting on tcp-listen whose port cannot be
# opened (no UART at the configured COM port; a heap too small for the
# queues): the door says why on the local screen, ends with exit code 0, and
# the caller's connection is closed in order (an end of file, not a reset)
# after the last byte the door sent, which is none.
source "$(dirname "$0")/link_lib.bash"
DOOR=$BIN/vantorel-uart

run_case() {  # run_case NAME STATUS MAKE_NODE_OPTIONS... ; environment as set
  local name=$1 status=$2
  shift 2
  rm -rf "$WORK/bbs" "$WORK/sent.bin" "$WORK/screen.txt"
  make_node "$@"
  local port
  export VANTOREL_SCREEN=$WORK/screen.txt
  start_listening "tcp-listen:{port},out=$WORK/sent.bin" || true
  python3 - "$port" "$WORK/received.bin" <<'PY' || fail "$name: the caller's connection"
import socket, sys
s = socket.create_connection(("127.0.0.1", int(sys.argv[1])), timeout=30)
got = b""
while True:
    try:
        d = s.recv(65536)
    except ConnectionResetError:
        sys.exit("reset instead of an orderly close")
    if not d:
        break
    got += d
open(sys.argv[2], "wb").write(got)
PY
  local code=0
  wait "$DOOR_PID" || code=$?
  [ "$code" -eq 0 ] || fail "$name: exit code $code: $(cat "$WORK/door.err")"
  grep -qF "Failed to open port: $status" "$WORK/screen.txt" ||
    fail "$name: no message: $(head -3 "$WORK/screen.txt")"
  [ ! -s "$WORK/received.bin" ] || fail "$name: the caller got bytes"
  [ ! -s "$WORK/sent.bin" ] || fail "$name: the door sent bytes"
  grep -q '^[0-9.]* exit 0$' "$WORK/trace.txt" || fail "$name: no exit 0 in the trace"
  # The door file is left as the BBS wrote it.
  [ "$(wc -c <"$RECORD")" -eq 1453 ] || fail "$name: door file changed"
  unset VANTOREL_HEAP
}

export VANTOREL_CLOCK=virtual
run_case "no UART at COM2" 8906 --com 2
export VANTOREL_HEAP=6000
run_case "no memory for the queues" 8
echo "uart_port_failure_link: ok"
