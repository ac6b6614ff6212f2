# Shared by the link_*.sh end-to-end scripts: a work directory removed at the
# end, the processes a script starts stopped at the end, a sample BBS node,
# the door record's bytes, free ports, and waits on conditions (never on
# fixed delays alone).
set -euo pipefail

HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
SOURCE=${VANTOREL_SOURCE:-$(cd "$HERE/../.." && pwd)}
PEER="python3 $HERE/link_peer.py"  # the other end of a link, for stdio, fd and pty
source "$HERE/reachable_lib.bash"
source "$HERE/wait_lib.bash"
BIN=${VANTOREL_BIN:-$SOURCE/build/bin}
DOOR=${VANTOREL_DOOR:-$BIN/vantorel-fossil}  # the program under test
[ -x "$DOOR" ] || { echo "no $DOOR" >&2; exit 1; }

WORK=$(mktemp -d "${TMPDIR:-/tmp}/vantorel-link.XXXXXX")
STARTED=()
cleanup() {
  local pid
  for pid in ${STARTED[@]+"${STARTED[@]}"}; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  rm -rf "$WORK"
  reachable_cleanup
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# A node 1 with a caller on COM1 at 2400 bit/s, 3600 seconds left, no tones.
# Sets NODE_DIR (the door's directory) and RECORD (its KVDOOR.1).
make_node() {
  "$SOURCE/scripts/make-sample-bbs" "$WORK/bbs" --local off --rate 2400 --com 1 \
    --pager-tones off --seconds-left 3600 "$@" >/dev/null
  NODE_DIR=$WORK/bbs/BBS/PAGER
  RECORD=$NODE_DIR/KVDOOR.1
}

# The environment of the door; COM1 is the caller's link.
door_env() {
  export VANTOREL_DRIVE_C=$WORK/bbs SYSTEM='C:\BBS\' VANTOREL_CONSOLE=none
  export VANTOREL_TRACE=$WORK/trace.txt
  export VANTOREL_COM1=$1
}

record_byte() { od -An -tu1 -j"$1" -N1 "$RECORD" | tr -d ' '; }
record_i32() { od -An -td4 -j"$1" -N4 "$RECORD" | tr -d ' '; }

# The door file after the kit's own shutdown: exactly one record, with the
# carrier flag (byte 740) as expected.
expect_shutdown_record() {
  local carrier_lost=$1
  [ "$(wc -c <"$RECORD")" -eq 1453 ] || fail "door file is $(wc -c <"$RECORD") bytes, not one record"
  [ "$(record_byte 740)" = "$carrier_lost" ] || fail "CarrierLost is $(record_byte 740), not $carrier_lost"
}

# The trace shows the caller's line set and the carrier seen; `lost` or `kept`
# for whether the carrier dropped before the end.
expect_trace() {
  local trace=$WORK/trace.txt
  grep -q '^[0-9.]* COM1 line 2400 8N1$' "$trace" || fail "line not set: $(cat "$trace")"
  grep -q '^[0-9.]* COM1 carrier 1$' "$trace" || fail "no carrier seen: $(cat "$trace")"
  if [ "$1" = lost ]; then
    grep -q '^[0-9.]* COM1 carrier 0$' "$trace" || fail "carrier loss not traced"
  else
    ! grep -q 'COM1 carrier 0' "$trace" || fail "carrier dropped: $(cat "$trace")"
  fi
  grep -q '^[0-9.]* exit 0$' "$trace" || fail "no exit 0 in the trace"
}

# A TCP port of 127.0.0.1 that nothing listens on right now.
free_port() {
  python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

# Wait until something listens on 127.0.0.1:PORT (without connecting to it).
wait_listening() {
  local port=$1 i
  for i in $(seq 1 400); do
    ss -ltnH "sport = :$port" 2>/dev/null | grep -q LISTEN && return 0
    sleep 0.025
  done
  return 1
}

# Starts the door in its directory in the background (DOOR_PID), its
# standard output and error in $WORK/door.out and $WORK/door.err, ended
# after 60 seconds at the latest.
start_door() {
  (cd "$NODE_DIR" && exec timeout 60 "$DOOR" 1 >"$WORK/door.out" 2>"$WORK/door.err") &
  DOOR_PID=$!
  STARTED+=("$DOOR_PID")
}

# Starts the door of a fresh node in the background on the real clock, its
# console served on SOCKET and COM1 the link SETTING: its process in $door,
# its standard output and error in $WORK/NAME.out and $WORK/NAME.err.
start_console_door() {  # start_console_door SOCKET SETTING NAME
  make_node
  door_env "$2"
  unset VANTOREL_CLOCK
  export VANTOREL_CONSOLE=listen:$1
  (cd "$NODE_DIR" && exec "$DOOR" 1 >"$WORK/$3.out" 2>"$WORK/$3.err") &
  door=$!
  STARTED+=("$door")
}

# Starts the door with COM1 listening at a free TCP port (sets port): the
# setting is SETTING with {port} replaced. A port that turns out to be taken
# meanwhile is retried with another, each attempt without $WORK/sent.bin (a
# capture is appended to). Fails when the fifth attempt does not listen.
start_listening() {  # start_listening SETTING
  local attempt
  for attempt in 1 2 3 4 5; do
    port=$(free_port)
    rm -f "$WORK/sent.bin"
    door_env "${1//\{port\}/$port}"
    start_door
    wait_listening "$port" && return 0
    wait "$DOOR_PID" 2>/dev/null || true
  done
  return 1
}

# Wait until FILE holds TEXT (a fixed string), at most SECONDS.
wait_for_text() {
  local file=$1 text=$2 seconds=${3:-20} i
  for i in $(seq 1 $((seconds * 20))); do
    [ -f "$file" ] && grep -qF -- "$text" "$file" && return 0
    sleep 0.05
  done
  return 1
}
