#!/usr/bin/env bash
# What vantorel-door refuses, each with one line on standard error naming the
# file and line and exit code 64, before any door starts: drop files that are
# missing, empty, cut short, with a non-number, a closed handle or a node out
# of range; a configuration with an unknown key. A node already running is
# refused while another node runs beside it; a BBS's SIGTERM ends the door in
# order and its exit code comes back.
source "$(dirname "$0")/door_lib.bash"

door32() { printf '%s\r\n' "$@" >"$WORK/door32.sys"; }

# refused MESSAGE [LAUNCHER OPTION...]: exit 64 and exactly MESSAGE.
refused() {
  local message=$1 code=0
  shift
  "$LAUNCHER" --state "$WORK/state" --config "${CONFIG:-$WORK/vantorel.toml}" "$@" </dev/null >"$WORK/out.txt" \
    2>"$WORK/err.txt" || code=$?
  [ "$code" -eq 64 ] || fail "exit code $code for: $message ($(cat "$WORK/err.txt"))"
  [ "$(cat "$WORK/err.txt")" = "vantorel-door: $message" ] ||
    fail "message: '$(cat "$WORK/err.txt")', not '$message'"
  [ ! -s "$WORK/out.txt" ] || fail "something on standard output"
  [ ! -e "$WORK/state/node3/BBS/PAGER/KVDOOR.3" ] || fail "a tree was made for: $message"
}

refused "$WORK/none.sys: cannot open the drop file: No such file or directory" "$WORK/none.sys"
: >"$WORK/door32.sys"
refused "$WORK/door32.sys:1: connection type: missing (the file is empty)" "$WORK/door32.sys"
door32 2 7 38400 Somebbs 12 "Jane Doe"
refused "$WORK/door32.sys:7: user's handle: missing (the file ends before it)" "$WORK/door32.sys"
door32 2 7 38400 Somebbs 12 "Jane Doe" JDoe 100 lots 1 3
refused "$WORK/door32.sys:9: minutes left: not a number" "$WORK/door32.sys"
door32 2 97 38400 Somebbs 12 "Jane Doe" JDoe 100 54 1 3
refused "$WORK/door32.sys:2: connection handle: descriptor 97 is not open" "$WORK/door32.sys"
door32 0 0 38400 Somebbs 12 "Jane Doe" JDoe 100 54 1 300
refused "$WORK/door32.sys:11: node number: out of range 1 to 255" "$WORK/door32.sys"
door32 0 0 38400 Somebbs 12 "Jane Doe" JDoe 100 54 1
refused "$WORK/door32.sys:11: node number: missing (the file ends before it); give --node N" "$WORK/door32.sys"
refused "--node 0: expected a node number 1 to 255, or free" --node 0 "$WORK/door32.sys"
[ -d "$WORK/state" ] && fail "a state directory was made for a refused start"
printf 'pager_tones = true\n\n[node.3]\npager_tone = false\n' >"$WORK/bad.toml"
door32 0 0 38400 Somebbs 12 "Jane Doe" JDoe 100 54 1 3
CONFIG=$WORK/bad.toml refused "$WORK/bad.toml:4: unknown key \"pager_tone\"" "$WORK/door32.sys"
refused "--program: modem not in {fossil,uart} (see --help)" --program modem "$WORK/door32.sys"

# A local session (type 0): the sysop's keys on the virtual clock.
printf 'Need help<Enter><wait:20>q<Enter>' >"$WORK/keys.txt"
VANTOREL_KEYS=$WORK/keys.txt "$LAUNCHER" --state "$WORK/state" --config "$WORK/vantorel.toml" \
  "$WORK/door32.sys" </dev/null || fail "local session: exit code $?"
[ "$(wc -c <"$WORK/state/node3/BBS/PAGER/KVDOOR.3")" -eq $((2 * 1453)) ] || fail "no page record"
[ "$(stat -c %a "$WORK/state/node3")" = 700 ] || fail "the node's tree is open to others"
[ "$(grep -cP ' node 3 JDoe\tunanswered\tNeed help$' "$WORK/state/pages.log")" -eq 1 ] || fail "pages.log: $(cat "$WORK/state/pages.log")"

# Without --state: $XDG_STATE_HOME/vantorel, else ~/.local/state/vantorel.
XDG_STATE_HOME=$WORK/xdg VANTOREL_KEYS=$WORK/keys.txt "$LAUNCHER" --config "$WORK/vantorel.toml" \
  "$WORK/door32.sys" </dev/null || fail "XDG state: exit code $?"
[ -s "$WORK/xdg/vantorel/node3/BBS/PAGER/KVDOOR.3" ] || fail "no tree under XDG_STATE_HOME"
(unset XDG_STATE_HOME && HOME=$WORK/home VANTOREL_KEYS=$WORK/keys.txt "$LAUNCHER" \
  --config "$WORK/vantorel.toml" "$WORK/door32.sys" </dev/null) || fail "HOME state: exit code $?"
[ -s "$WORK/home/.local/state/vantorel/node3/BBS/CONFIG.3" ] || fail "no tree under HOME"

# The configuration's on_page is the door's page alert.
printf 'on_page = "touch %s/paged"\n' "$WORK" >"$WORK/alert.toml"
VANTOREL_KEYS=$WORK/keys.txt "$LAUNCHER" --state "$WORK/alert-state" --config "$WORK/alert.toml" \
  "$WORK/door32.sys" </dev/null || fail "on_page: exit code $?"
for _ in $(seq 1 400); do
  [ -e "$WORK/paged" ] && break
  sleep 0.05
done
[ -e "$WORK/paged" ] || fail "on_page: the page alert did not run"

# The same with the UART build.
VANTOREL_KEYS=$WORK/keys.txt VANTOREL_TRACE=$WORK/uart-trace.txt "$LAUNCHER" --state "$WORK/state" \
  --config "$WORK/vantorel.toml" --program uart "$WORK/door32.sys" </dev/null || fail "uart: exit code $?"
grep -q ' exit 0$' "$WORK/uart-trace.txt" || fail "uart: $(cat "$WORK/uart-trace.txt")"
[ "$(grep -cP ' node 3 JDoe\tunanswered\tNeed help$' "$WORK/state/pages.log")" -eq 2 ] || fail "uart: pages.log: $(cat "$WORK/state/pages.log")"

# Nobody answers and the caller says nothing more at the page-again prompt:
# the door ends the session for inactivity and writes its record back over
# the one the pager added, yet the page is in the log.
printf 'Need help<Enter>' >"$WORK/quiet.txt"
VANTOREL_KEYS=$WORK/quiet.txt "$LAUNCHER" --state "$WORK/state" --config "$WORK/vantorel.toml" \
  "$WORK/door32.sys" </dev/null || fail "quiet caller: exit code $?"
[ "$(wc -c <"$WORK/state/node3/BBS/PAGER/KVDOOR.3")" -eq 1453 ] || fail "the door did not write its record back"
[ "$(grep -cP ' node 3 JDoe\tunanswered\tNeed help$' "$WORK/state/pages.log")" -eq 3 ] || fail "pages.log: $(cat "$WORK/state/pages.log")"

# Node 4 while node 4 runs is refused; node 5 runs beside it in a tree of its own.
mkdir -p "$WORK/state/node4"
exec 9>"$WORK/state/node4/lock"
flock 9
door32 0 0 38400 Somebbs 12 "Jane Doe" JDoe 100 54 1 4
code=0
"$LAUNCHER" --state "$WORK/state" --config "$WORK/vantorel.toml" "$WORK/door32.sys" </dev/null \
  2>"$WORK/err.txt" || code=$?
[ "$code" -eq 64 ] || fail "node 4 twice: exit code $code"
grep -qx "vantorel-door: $WORK/state/node4: node 4 is running already" "$WORK/err.txt" ||
  fail "node 4 twice: $(cat "$WORK/err.txt")"
VANTOREL_KEYS=$WORK/keys.txt "$LAUNCHER" --state "$WORK/state" --config "$WORK/vantorel.toml" \
  --node 5 "$WORK/door32.sys" </dev/null || fail "node 5 beside node 4: exit code $?"
[ -s "$WORK/state/node5/BBS/PAGER/KVDOOR.5" ] || fail "node 5 has no tree of its own"
exec 9>&-

# The BBS ends the door with SIGTERM once the caller sees the prompt: the
# door's ordinary end, 128 + 15. Its console is on the socket --console-dir names.
door32 2 7 38400 Somebbs 12 "Jane Doe" JDoe 100 54 1 6
VANTOREL_CLOCK=real VANTOREL_TRACE=$WORK/trace.txt python3 - "$LAUNCHER" "$WORK" <<'PY' ||
import os, select, signal, socket, subprocess, sys, time
launcher, work = sys.argv[1], sys.argv[2]
bbs, door_end = socket.socketpair()
os.dup2(door_end.fileno(), 7, inheritable=True)
door = subprocess.Popen([launcher, "--state", work + "/state", "--config", work + "/vantorel.toml",
                         "--console-dir", work + "/consoles", work + "/door32.sys"],
                        pass_fds=(7,), stdin=subprocess.DEVNULL)
os.close(7)
door_end.close()
got, deadline = b"", time.time() + 60
while b"WAiTiNG FOR iNPUT" not in got:
    if time.time() > deadline or door.poll() is not None:
        sys.exit("no prompt; got %r" % got[-200:])
    if select.select([bbs], [], [], 0.05)[0]:
        got += bbs.recv(65536)
# The sysop's console of node 6 is served where --console-dir says.
if not os.path.exists(work + "/consoles/node6.sock"):
    sys.exit("no console socket: %s" % os.listdir(work + "/consoles"))
door.send_signal(signal.SIGTERM)
code = door.wait(timeout=60)
if os.path.exists(work + "/consoles/node6.sock"):
    sys.exit("the console socket was left behind")
sys.exit(0 if code == 143 else "exit code %d" % code)
PY
  fail "SIGTERM"
grep -q ' exit 143$' "$WORK/trace.txt" || fail "the door did not end in order: $(cat "$WORK/trace.txt")"

echo "door_drop_errors: ok"
