#!/usr/bin/env bash
# vantorel-records set and make on the files a sysop has: a symbolic link is
# followed and its file replaced; the owner, group and mode are kept; a
# read-only file is refused; hard links keep the old content (as the manual
# page says); changes made at the same time are all kept; inputs that are not
# regular files or too big, and TOML nested too deep, are refused with one
# line and exit 64; a file size limit is an error that leaves nothing behind,
# and what a killed run left beside the file goes at the next change.
source "$(dirname "$0")/door_lib.bash"

"$RECORDS" make door UserName=Jane SecondsLeft=60 -o "$WORK/KVDOOR.1"
chmod 640 "$WORK/KVDOOR.1"
field() { "$RECORDS" show --as door "$1" | sed -n "s/^$2 = //p" | head -1; }

# mistake MESSAGE ARGS...: exit 64 and exactly MESSAGE, in bounded time.
mistake() {
  local message=$1 code=0
  shift
  timeout 60 "$RECORDS" "$@" >"$WORK/out.txt" 2>"$WORK/err.txt" || code=$?
  [ "$code" -eq 64 ] || fail "exit code $code for $* ($(cat "$WORK/err.txt"))"
  [ "$(cat "$WORK/err.txt")" = "vantorel-records: $message" ] || fail "message: $(cat "$WORK/err.txt")"
  [ ! -s "$WORK/out.txt" ] || fail "output for $*"
}

# A chain of links, one of them relative: the file at its end is replaced
# in its own directory, and the links stay links.
mkdir "$WORK/real" "$WORK/links"
cp "$WORK/KVDOOR.1" "$WORK/real/KVDOOR.1"
ln -s ../real/KVDOOR.1 "$WORK/links/hop"
ln -s "$WORK/links/hop" "$WORK/KVDOOR.link"
"$RECORDS" set --as door "$WORK/KVDOOR.link" UserName=Linked || fail "set through links: exit code $?"
[ -L "$WORK/KVDOOR.link" ] && [ -L "$WORK/links/hop" ] || fail "a link was replaced by a file"
[ "$(field "$WORK/real/KVDOOR.1" UserName)" = '"Linked"' ] || fail "the link's file was not changed"
[ "$(stat -c %a "$WORK/real/KVDOOR.1")" = 640 ] || fail "mode of the link's file"
"$RECORDS" make door UserName=Made -o "$WORK/KVDOOR.link" || fail "make through links: exit code $?"
[ -L "$WORK/KVDOOR.link" ] && [ "$(field "$WORK/real/KVDOOR.1" UserName)" = '"Made"' ] || fail "make through links"
# A link that leads nowhere yet: make writes the file it names.
ln -s "$WORK/real/KVDOOR.new" "$WORK/dangling"
"$RECORDS" make door UserName=New -o "$WORK/dangling" || fail "make through a dangling link"
[ -L "$WORK/dangling" ] && [ -f "$WORK/real/KVDOOR.new" ] || fail "make through a dangling link: not its file"
ls -A "$WORK/real" | grep -vx 'KVDOOR.1\|KVDOOR.new' && fail "something left beside the files"

# As root, another user's file stays that user's, with its group and mode.
if [ "$(id -u)" -eq 0 ]; then
  cp "$WORK/KVDOOR.1" "$WORK/theirs"
  chown nobody:nogroup "$WORK/theirs"
  chmod 604 "$WORK/theirs"
  "$RECORDS" set --as door "$WORK/theirs" SecondsLeft=120 || fail "set as root: exit code $?"
  [ "$(stat -c '%U:%G %a' "$WORK/theirs")" = "nobody:nogroup 604" ] ||
    fail "owner, group or mode: $(stat -c '%U:%G %a' "$WORK/theirs")"
  [ "$(field "$WORK/theirs" SecondsLeft)" = 120 ] || fail "set as root: not changed"
  "$RECORDS" make door SecondsLeft=7 -o "$WORK/theirs" || fail "make as root: exit code $?"
  [ "$(stat -c '%U:%G %a' "$WORK/theirs")" = "nobody:nogroup 604" ] || fail "make: owner, group or mode"
fi

# A read-only file is refused, even for root, and stays as it was.
cp "$WORK/KVDOOR.1" "$WORK/KVDOOR.ro"
chmod 444 "$WORK/KVDOOR.ro"
cp "$WORK/KVDOOR.ro" "$WORK/before"
mistake "$WORK/KVDOOR.ro: read-only (no write permission in its mode); not changed" set "$WORK/KVDOOR.ro" SecondsLeft=1
mistake "$WORK/KVDOOR.ro: read-only (no write permission in its mode); not changed" make door -o "$WORK/KVDOOR.ro"
cmp -s "$WORK/before" "$WORK/KVDOOR.ro" || fail "a read-only file was changed"

# Hard links: the name that was set gets a new file; the other names keep
# the old content.
cp "$WORK/KVDOOR.1" "$WORK/KVDOOR.hard"
ln "$WORK/KVDOOR.hard" "$WORK/other-name"
"$RECORDS" set --as door "$WORK/KVDOOR.hard" UserName=Hard
[ "$(field "$WORK/KVDOOR.hard" UserName)" = '"Hard"' ] || fail "hard link: the name set"
cmp -s "$WORK/KVDOOR.1" "$WORK/other-name" || fail "hard link: the other name changed"
grep -q 'hard link' "$SOURCE/doc/vantorel-records.1.scd" || fail "the manual page says nothing of hard links"

# Inputs that are not regular files, or too big.
mkfifo "$WORK/fifo"
mistake "$WORK/fifo: the record file is a FIFO, not a regular file" set --as door "$WORK/fifo" SecondsLeft=1
mistake "$WORK/fifo: the record file is a FIFO, not a regular file" show --as door "$WORK/fifo"
mistake "/dev/zero: the record file is a device, not a regular file" show --as door /dev/zero
mistake "/dev/zero: the TOML file is a device, not a regular file" make door --from /dev/zero -o "$WORK/x"
mistake "$WORK/fifo: the record file is a FIFO, not a regular file" make door -o "$WORK/fifo"
[ -p "$WORK/fifo" ] || fail "the FIFO was replaced"
truncate -s $((16 * 1024 * 1024 + 1)) "$WORK/KVDOOR.big"
mistake "$WORK/KVDOOR.big: the record file is larger than 16777216 bytes" show "$WORK/KVDOOR.big"
mistake "$WORK/KVDOOR.big: the record file is larger than 16777216 bytes" set "$WORK/KVDOOR.big" SecondsLeft=1
python3 -c 'print("a." * 35000 + "a = 1")' >"$WORK/deep.toml"
mistake "$WORK/deep.toml:1: nested more than 100 levels deep (table names, dotted keys, arrays and inline tables)" \
  make door --from "$WORK/deep.toml" -o "$WORK/x"
[ ! -e "$WORK/x" ] || fail "a refused make wrote its output"
mistake "\\x1B]0;owned\\x07: cannot open the record file: No such file or directory" show $'\e]0;owned\a'

# A file size limit: an error, the file as it was, nothing beside it.
mkdir "$WORK/limits"
cp "$WORK/KVDOOR.1" "$WORK/limits/KVDOOR.1"
cp "$WORK/limits/KVDOOR.1" "$WORK/before"
code=0
prlimit --fsize=1000 "$RECORDS" set "$WORK/limits/KVDOOR.1" SecondsLeft=5 2>"$WORK/err.txt" || code=$?
[ "$code" -eq 64 ] || fail "file size limit: exit code $code ($(cat "$WORK/err.txt"))"
[ "$(cat "$WORK/err.txt")" = "vantorel-records: $WORK/limits/KVDOOR.1: cannot write: File too large" ] ||
  fail "file size limit: $(cat "$WORK/err.txt")"
cmp -s "$WORK/before" "$WORK/limits/KVDOOR.1" || fail "file size limit: the file changed"
[ "$(ls -A "$WORK/limits")" = KVDOOR.1 ] || fail "file size limit: left behind: $(ls -A "$WORK/limits")"
# What a killed run left (its own temporary names only) goes at the next change.
touch "$WORK/outside" "$WORK/limits/KVDOOR.1.vantorel-records.Ab12Cd" "$WORK/limits/KVDOOR.1.vantorel-records.keep" \
  "$WORK/limits/KVDOOR.2.vantorel-records.Ab12Cd"
ln -s "$WORK/outside" "$WORK/limits/KVDOOR.1.vantorel-records.LiNk00"
"$RECORDS" set "$WORK/limits/KVDOOR.1" SecondsLeft=5 || fail "the change after: exit code $?"
[ -e "$WORK/outside" ] || fail "a link's target was removed"
[ "$(ls -A "$WORK/limits" | tr '\n' ' ')" = "KVDOOR.1 KVDOOR.1.vantorel-records.keep KVDOOR.2.vantorel-records.Ab12Cd " ] ||
  fail "after the next change: $(ls -A "$WORK/limits")"

# 100 pairs of changes to one file at the same time, each of its own field:
# every change is kept.
python3 - "$RECORDS" "$WORK" <<'PY' || fail "changes at the same time"
import subprocess, sys
records, work = sys.argv[1], sys.argv[2]
path = work + "/KVDOOR.race"
lost = 0
for i in range(100):
    subprocess.run([records, "make", "door", "-o", path], check=True)
    pair = [subprocess.Popen([records, "set", path, "UploadCount=%d" % (i + 1)]),
            subprocess.Popen([records, "set", path, "DownloadCount=%d" % (i + 2)])]
    if any(p.wait(timeout=60) != 0 for p in pair):
        sys.exit("a set failed")
    shown = subprocess.run([records, "show", path], capture_output=True, text=True, check=True).stdout
    if "UploadCount = %d\n" % (i + 1) not in shown or "DownloadCount = %d\n" % (i + 2) not in shown:
        lost += 1
if lost:
    sys.exit("%d of 100 pairs lost a change" % lost)
PY

echo "records_tool_files: ok"
