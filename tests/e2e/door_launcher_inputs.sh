#!/usr/bin/env bash
# What vantorel-door takes from its inputs and what it refuses in them, on
# the real launcher and door: the caller's name from DOOR.SYS in its two
# sample layouts; inputs that are not regular files or too big, a TOML text
# nested too deep, a DOOR32.SYS handle that is not what its type says, each
# refused with one line and exit code 64; control bytes of the drop file's
# name, a --node value or a TOML key escaped in those lines; a file size
# limit that stops the writing of the records, and what it left, removed at
# the next start.
source "$(dirname "$0")/door_lib.bash"

SAMPLES=$SOURCE/tests/bridge/drop_samples

# DOOR.SYS in the 52-line layout names the caller by the alias of line 36;
# in the 31-line layout, by the full name of line 10. The caller pages and
# nobody answers: the name is in the door's record and in pages.log.
printf 'Need help<Enter><wait:20>q<Enter>' >"$WORK/caller.txt"
for sample in 52:Stud 31:'Jane Doe'; do
  lines=${sample%%:*} name=${sample#*:}
  mkdir -p "$WORK/bbs$lines"
  cp "$SAMPLES/DOOR-$lines.SYS" "$WORK/bbs$lines/DOOR.SYS"
  "$LAUNCHER" --state "$WORK/state$lines" --config "$WORK/vantorel.toml" \
    --link "script:$WORK/caller.txt" "$WORK/bbs$lines/DOOR.SYS" </dev/null >/dev/null ||
    fail "DOOR.SYS of $lines lines: exit code $?"
  "$RECORDS" show "$WORK/state$lines/node1/BBS/PAGER/KVDOOR.1" >"$WORK/door$lines.toml"
  [ "$(grep -c "^UserName = \"$name\"\$" "$WORK/door$lines.toml")" -eq 2 ] ||
    fail "DOOR.SYS of $lines lines: $(grep UserName "$WORK/door$lines.toml")"
  grep -q "^SecondName = \"Springfield, IL\"\$" "$WORK/door$lines.toml" || fail "$lines lines: calling from"
  grep -q " node 1 $name$(printf '\t')" "$WORK/state$lines/pages.log" ||
    fail "DOOR.SYS of $lines lines: pages.log: $(cat "$WORK/state$lines/pages.log")"
done

door32() { printf '%s\r\n' "$@" >"$WORK/door32.sys"; }
door32 0 0 38400 Somebbs 12 "Jane Doe" JDoe 100 54 1 3

# refused MESSAGE [LAUNCHER OPTION...]: exit 64 and exactly MESSAGE, within
# a bounded time (nothing may wait on a FIFO), and no records written.
refused() {
  local message=$1 code=0
  shift
  timeout 60 "$LAUNCHER" --state "$WORK/state" "$@" </dev/null >"$WORK/out.txt" 2>"$WORK/err.txt" || code=$?
  [ "$code" -eq 64 ] || fail "exit code $code for: $message ($(cat "$WORK/err.txt"))"
  [ "$(cat "$WORK/err.txt")" = "vantorel-door: $message" ] ||
    fail "message: '$(cat "$WORK/err.txt")', not '$message'"
  [ ! -s "$WORK/out.txt" ] || fail "something on standard output"
  [ ! -e "$WORK/state/node3/BBS/CONFIG.3" ] || fail "records were written for: $message"
}

# Files that are not regular files, or bigger than any drop file or
# configuration: a device that never ends, a FIFO nobody writes, a directory.
mkfifo "$WORK/fifo"
refused "/dev/zero: the configuration file is a device, not a regular file" --config /dev/zero "$WORK/door32.sys"
refused "$WORK/fifo: the configuration file is a FIFO, not a regular file" --config "$WORK/fifo" "$WORK/door32.sys"
refused "$WORK/fifo: the drop file is a FIFO, not a regular file" --config "$WORK/vantorel.toml" "$WORK/fifo"
refused "/dev/zero: the drop file is a device, not a regular file" --config "$WORK/vantorel.toml" /dev/zero
refused "$WORK: the drop file is a directory, not a regular file" --config "$WORK/vantorel.toml" "$WORK"
head -c $((1024 * 1024 + 1)) /dev/zero | tr '\0' '#' >"$WORK/big.toml"
refused "$WORK/big.toml: the configuration file is larger than 1048576 bytes" --config "$WORK/big.toml" "$WORK/door32.sys"
cp "$WORK/big.toml" "$WORK/big.sys"
refused "$WORK/big.sys: the drop file is larger than 1048576 bytes" --config "$WORK/vantorel.toml" "$WORK/big.sys"
# A link to a regular file is the file.
ln -s "$WORK/vantorel.toml" "$WORK/link.toml"
VANTOREL_KEYS=/dev/null timeout 60 "$LAUNCHER" --state "$WORK/linked" --config "$WORK/link.toml" "$WORK/door32.sys" \
  </dev/null >/dev/null || fail "a configuration through a link: exit code $?"

# A key 35,000 parts deep (70 KB) overflowed the stack of the TOML library;
# arrays and inline tables as deep too.
python3 - "$WORK" <<'PY'
import sys
work = sys.argv[1]
open(work + "/dotted.toml", "w").write("pager_tones = true\n" + "a." * 35000 + "a = 1\n")
open(work + "/arrays.toml", "w").write("macros = " + "[" * 35000 + "]" * 35000 + "\n")
open(work + "/tables.toml", "w").write("[node.3]\nx = " + "{a = " * 20000 + "1" + "}" * 20000 + "\n")
PY
deep=": nested more than 100 levels deep (table names, dotted keys, arrays and inline tables)"
refused "$WORK/dotted.toml:2$deep" --config "$WORK/dotted.toml" "$WORK/door32.sys"
refused "$WORK/arrays.toml:1$deep" --config "$WORK/arrays.toml" "$WORK/door32.sys"
refused "$WORK/tables.toml:2$deep" --config "$WORK/tables.toml" "$WORK/door32.sys"

# Control bytes from the command line and the files are shown as \xHH: the
# terminal never gets an ESC or an OSC sequence from them.
osc=$'\e]0;owned\a'
refused "$WORK/\\x1B]0;owned\\x07.sys: cannot open the drop file: No such file or directory" \
  --config "$WORK/vantorel.toml" "$WORK/$osc.sys"
refused "--node \\x1B[2J\\x9B: expected a node number 1 to 255, or free" --node $'\e[2J\x9b' "$WORK/door32.sys"
printf '"\\u001b]0;owned\\u0007" = 1\n' >"$WORK/key.toml"
refused "$WORK/key.toml:1: unknown key \"\\x1B]0;owned\\x07\"" --config "$WORK/key.toml" "$WORK/door32.sys"
mkdir -p "$WORK/$osc"
door32 2 7 38400 Somebbs 12 "Jane Doe" JDoe 100 54 1 3
mv "$WORK/door32.sys" "$WORK/$osc/door32.sys"
refused "$WORK/\\x1B]0;owned\\x07/door32.sys:2: connection handle: descriptor 7 is not open" \
  --config "$WORK/vantorel.toml" "$WORK/$osc/door32.sys"

# The handle of DOOR32.SYS line 2 must be what line 1 says: a connected
# stream socket for type 2, a terminal or serial device for type 1. A file
# there is refused and left as it was (the door would have read it as the
# caller's keys and written its screens to it).
printf 'Need help\r' >"$WORK/handle.txt"
cp "$WORK/handle.txt" "$WORK/handle.before"
door32 2 7 38400 Somebbs 12 "Jane Doe" JDoe 100 54 1 3
refused "$WORK/door32.sys:2: connection handle: descriptor 7 is not a socket (connection type 2)" \
  --config "$WORK/vantorel.toml" "$WORK/door32.sys" 7<>"$WORK/handle.txt"
cmp -s "$WORK/handle.txt" "$WORK/handle.before" || fail "the file on the handle was written"
door32 1 7 38400 Somebbs 12 "Jane Doe" JDoe 100 54 1 3
refused "$WORK/door32.sys:2: connection handle: descriptor 7 is not a terminal or serial device (connection type 1)" \
  --config "$WORK/vantorel.toml" "$WORK/door32.sys" 7<>"$WORK/handle.txt"
refused "$WORK/door32.sys:2: connection handle: descriptor 7 is not a terminal or serial device (connection type 1)" \
  --config "$WORK/vantorel.toml" "$WORK/door32.sys" 7<>/dev/null
door32 2 7 38400 Somebbs 12 "Jane Doe" JDoe 100 54 1 3
python3 - "$LAUNCHER" "$WORK" <<'PY' || fail "sockets on the handle"
import os, socket, subprocess, sys
launcher, work = sys.argv[1], sys.argv[2]
cases = [
    (socket.socketpair(socket.AF_UNIX, socket.SOCK_DGRAM)[0], "is not a stream socket"),
    (socket.socket(socket.AF_INET, socket.SOCK_STREAM), "is not a connected socket"),
]
for sock, problem in cases:
    os.dup2(sock.fileno(), 7, inheritable=True)
    run = subprocess.run([launcher, "--state", work + "/state", "--config", work + "/vantorel.toml",
                          work + "/door32.sys"], pass_fds=(7,), stdin=subprocess.DEVNULL,
                         capture_output=True, timeout=60)
    os.close(7)
    want = "vantorel-door: %s/door32.sys:2: connection handle: descriptor 7 %s (connection type 2)\n" % (work, problem)
    if run.returncode != 64 or run.stderr.decode() != want:
        sys.exit("%d %r, not %r" % (run.returncode, run.stderr, want))
PY

# A file size limit too small for the node configuration: the write fails
# (rather than the kernel's SIGXFSZ killing the launcher half-way), one line
# and exit 64, no temporary file left beside the records.
door32 0 0 38400 Somebbs 12 "Jane Doe" JDoe 100 54 1 3
code=0
prlimit --fsize=2000 "$LAUNCHER" --state "$WORK/state" --config "$WORK/vantorel.toml" "$WORK/door32.sys" \
  </dev/null >/dev/null 2>"$WORK/err.txt" || code=$?
[ "$code" -eq 64 ] || fail "file size limit: exit code $code ($(cat "$WORK/err.txt"))"
[ "$(cat "$WORK/err.txt")" = "vantorel-door: $WORK/state/node3/BBS/CONFIG.3: cannot write: File too large" ] ||
  fail "file size limit: $(cat "$WORK/err.txt")"
left=$(find "$WORK/state" -type f ! -name lock)
[ -z "$left" ] || fail "file size limit: left behind: $left"
# What a launcher killed while writing left (its temporary names, a link
# among them) goes at the next start of the node; nothing else does.
touch "$WORK/outside" "$WORK/state/node3/BBS/CONFIG.3.AbC123" "$WORK/state/node3/BBS/CONFIG.3.keep" \
  "$WORK/state/node3/BBS/CONFIG.3.AbC1234" "$WORK/state/node3/BBS/CONFIG.4.AbC123"
ln -s "$WORK/outside" "$WORK/state/node3/BBS/PAGER/KVDOOR.3.zz9Q0x"
mkdir "$WORK/state/node3/BBS/PAGER/KVDOOR.3.dir123"
VANTOREL_KEYS=/dev/null "$LAUNCHER" --state "$WORK/state" --config "$WORK/vantorel.toml" "$WORK/door32.sys" \
  </dev/null >/dev/null || fail "the start after: exit code $?"
[ -e "$WORK/outside" ] || fail "a link's target was removed"
(cd "$WORK/state/node3/BBS" && ls -A . PAGER) >"$WORK/tree.txt"
printf '%s\n' .: CONFIG.3 CONFIG.3.AbC1234 CONFIG.3.keep CONFIG.4.AbC123 PAGER '' PAGER: KVDOOR.3 KVDOOR.3.dir123 |
  cmp -s - "$WORK/tree.txt" || fail "after the next start: $(cat "$WORK/tree.txt")"

echo "door_launcher_inputs: ok"
