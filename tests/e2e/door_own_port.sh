#!/usr/bin/env bash
# The door serving a TCP port of its own, one door per connection, as a
# systemd socket unit with Accept=yes runs it: the connection is standard
# input and output, telnet is negotiated by the door, and each connection
# takes the lowest node that is not running.
source "$(dirname "$0")/door_lib.bash"

# The drop file that README's unit uses for every caller.
printf '2\r\n0\r\n0\r\nvantorel\r\n1\r\nGuest\r\nGuest\r\n10\r\n60\r\n1\r\n1\r\n' >"$WORK/telnet-guest.sys"
printf 'Need help\r\x00q\r\n' >"$WORK/keys.bin"

# Node 1 is busy with another caller.
mkdir -p "$WORK/state/node1"
exec 9>"$WORK/state/node1/lock"
flock 9

code=0
$PEER stdio "$WORK/keys.bin" "$WORK/received.bin" -- \
  "$LAUNCHER" --state "$WORK/state" --config "$WORK/vantorel.toml" --node free --link stdio,telnet \
  "$WORK/telnet-guest.sys" 2>"$WORK/err.txt" || code=$?
[ "$code" -eq 0 ] || fail "exit code $code: $(cat "$WORK/err.txt")"
exec 9>&-
python3 - "$WORK/received.bin" <<'PY' || fail "telnet negotiation"
import sys
data = open(sys.argv[1], "rb").read()
offers = bytes([255, 251, 0, 255, 251, 3, 255, 251, 1, 255, 253, 0, 255, 253, 3])
if not data.startswith(offers):
    sys.exit("the door did not offer its options first: %r" % data[:20])
if b"SYSOP iS UNAVAiLABLE" not in data:
    sys.exit("no page")
PY
grep -qP ' node 2 Guest\tunanswered\tNeed help$' "$WORK/state/pages.log" || fail "pages.log: $(cat "$WORK/state/pages.log")"
[ -s "$WORK/state/node2/BBS/PAGER/KVDOOR.2" ] || fail "node 2 not used"
echo "door_own_port: ok"
