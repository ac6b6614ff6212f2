# Shared by the door_*.sh end-to-end scripts: the launcher, the records tool,
# a work directory removed at the end, and the direct run of the door that a
# launcher's session is compared with.
set -euo pipefail

HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
SOURCE=${VANTOREL_SOURCE:-$(cd "$HERE/../.." && pwd)}
BIN=${VANTOREL_BIN:-$SOURCE/build/bin}
LAUNCHER=$BIN/vantorel-door
RECORDS=$BIN/vantorel-records
PEER="python3 $HERE/door_peer.py"
source "$HERE/reachable_lib.bash"
source "$HERE/wait_lib.bash"
for p in "$LAUNCHER" "$RECORDS" "$BIN/vantorel-fossil"; do
  [ -x "$p" ] || { echo "no $p" >&2; exit 1; }
done

WORK=$(mktemp -d "${TMPDIR:-/tmp}/vantorel-door.XXXXXX")
# Processes a script started in the background, ended with the script; and
# its own steps for the end (unmounting) before the work directory goes.
STARTED=()
AT_END=()
door_lib_end() {
  local pid step
  for pid in ${STARTED[@]+"${STARTED[@]}"}; do
    kill -CONT "$pid" 2>/dev/null || true
    kill -KILL "$pid" 2>/dev/null || true
  done
  for step in ${AT_END[@]+"${AT_END[@]}"}; do eval "$step" || true; done
  [ -n "${KEEP_WORK:-}" ] || rm -rf "$WORK"
  reachable_cleanup
}
trap door_lib_end EXIT

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# stop_process PID: SIGSTOP, and wait until it has stopped (a signal sent
# before that could still be taken).
process_stopped() { [ "$(awk '/^State:/ {print $2}' "/proc/$1/status" 2>/dev/null)" = T ]; }
stop_process() {
  kill -STOP "$1"
  wait_until 30 process_stopped "$1" || fail "process $1 did not stop"
}

# The door a launcher started: its only child.
door_of() { pgrep -P "$1" | head -n 1; }

# door32_sys FILE NODE [MINUTES]: a DOOR32.SYS of caller JDoe on a line the
# launcher is given with --link.
door32_sys() {
  printf '2\r\n7\r\n38400\r\nSomebbs 1.0\r\n12\r\nJane Doe\r\nJDoe\r\n100\r\n%s\r\n1\r\n%s\r\n' \
    "${3:-54}" "$2" >"$1"
}

# Every run: no terminal, the virtual clock, a config file of our own (never
# the machine's /etc/vantorel).
export VANTOREL_CONSOLE=none VANTOREL_CLOCK=virtual
unset VANTOREL_KEYS VANTOREL_SCREEN VANTOREL_TRACE
for n in 1 2 3 4 5 6 7 8; do unset "VANTOREL_COM$n"; done
printf 'pager_tones = true\n' >"$WORK/vantorel.toml"

# The node configuration the launcher makes from that file, made by hand.
make_config() {
  "$RECORDS" make config 'DoorDirectory=C:\BBS\PAGER\' 'CaptureDirectory=C:\BBS\PAGER\' \
    UartVectorText=0 UartBaseText=0 FossilSendFlag=1 ComPortNumber="$2" LineParity=N \
    LineDataBits=8 LineStopBits=1 BarForeground=15 BarBackground=1 BarHighlight=14 \
    PagerTones=true -o "$1"
}

# A node tree for the door run directly: DIR/BBS/CONFIG.N, DIR/BBS/PAGER/KVDOOR.N
# from the door fields given.
make_direct_tree() {
  local dir=$1 node=$2 com=$3
  shift 3
  mkdir -p "$dir/BBS/PAGER"
  make_config "$dir/BBS/CONFIG.$node" "$com"
  "$RECORDS" make door ChatAvailable=true StatusBarOn=true "$@" -o "$dir/BBS/PAGER/KVDOOR.$node"
}
