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
for p in "$LAUNCHER" "$RECORDS" "$BIN/vantorel-fossil"; do
  [ -x "$p" ] || { echo "no $p" >&2; exit 1; }
done

WORK=$(mktemp -d "${TMPDIR:-/tmp}/vantorel-door.XXXXXX")
trap '[ -n "${KEEP_WORK:-}" ] || rm -rf "$WORK"; reachable_cleanup' EXIT

fail() {
  echo "FAIL: $*" >&2
  exit 1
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
