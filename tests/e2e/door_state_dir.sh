#!/usr/bin/env bash
# The launcher's state directory is the user's alone. A state or node
# directory that others may write in is refused (exit 64, naming it), before
# anything in it is used: another user's FIFO at pages.log never holds the
# launcher. pages.log must be a regular file; --node free passes over a node
# it cannot use. On a full disk a pages.log line is written whole or not at
# all, and a page whose line could not be written stays in the node's page
# journal for the next start. The other user is nobody (needs root); the
# full disk is a small tmpfs (needs mounting).
source "$(dirname "$0")/door_lib.bash"

door32_sys "$WORK/door32.sys" 1
printf 'Need help<Enter><wait:20>q<Enter>' >"$WORK/caller.txt"
launch() {
  timeout 60 "$LAUNCHER" --config "$WORK/vantorel.toml" --link "script:$WORK/caller.txt" "$@" \
    "$WORK/door32.sys" </dev/null 2>"$WORK/err.txt"
}
# refused STATE LINE [OPTION...]: exit 64 and the one line on standard error.
refused() {
  local state=$1 line=$2 code=0
  shift 2
  launch --state "$state" "$@" || code=$?
  [ "$code" -eq 64 ] || fail "$line: exit code $code: $(cat "$WORK/err.txt")"
  [ "$(cat "$WORK/err.txt")" = "vantorel-door: $line" ] || fail "expected '$line', got '$(cat "$WORK/err.txt")'"
}

# Modes that let others write in the state directory, and in a node's.
for mode in 0777 1777 0770 0702; do
  rm -rf "$WORK/s"
  mkdir -p "$WORK/s"
  chmod "$mode" "$WORK/s"
  refused "$WORK/s" "$WORK/s: others can write in the directory (mode $mode); it must be writable by its owner alone (chmod go-w)"
  [ -z "$(ls -A "$WORK/s")" ] || fail "mode $mode: something was made in the refused directory"
  chmod 0700 "$WORK/s"
  mkdir -p "$WORK/s/node1/BBS/PAGER"
  chmod "$mode" "$WORK/s/node1/BBS"
  refused "$WORK/s" "$WORK/s/node1/BBS: others can write in the directory (mode $mode); it must be writable by its owner alone (chmod go-w)"
  [ ! -e "$WORK/s/pages.log" ] || fail "mode $mode: pages.log made"
done
# A name that escapes: the line shows its control bytes as \xHH.
odd=$WORK/$'odd\e]0;x\a'
mkdir -m 0777 "$odd"
chmod 0777 "$odd"
refused "$odd" "$WORK/odd\\x1B]0;x\\x07: others can write in the directory (mode 0777); it must be writable by its owner alone (chmod go-w)"

# pages.log that is not a regular file: refused before the door starts,
# without waiting on it.
rm -rf "$WORK/s" && mkdir -m 0700 "$WORK/s"
mkfifo "$WORK/s/pages.log"
refused "$WORK/s" "$WORK/s/pages.log: cannot add to the page log: not a regular file"
rm "$WORK/s/pages.log" && ln -s "$WORK/elsewhere.log" "$WORK/s/pages.log"
refused "$WORK/s" "$WORK/s/pages.log: cannot add to the page log: a symbolic link is in its place"
[ ! -e "$WORK/elsewhere.log" ] || fail "pages.log written through a symbolic link"
rm "$WORK/s/pages.log" && mkdir "$WORK/s/pages.log"
refused "$WORK/s" "$WORK/s/pages.log: cannot add to the page log: not a regular file"
[ ! -e "$WORK/s/node1/BBS" ] || fail "a node's tree was laid out for a refused start"
rmdir "$WORK/s/pages.log"

# --node free passes over a node it cannot use and says so.
mkdir -p "$WORK/s/node1" "$WORK/s/node2"
chmod 0777 "$WORK/s/node1"
touch "$WORK/s/node3"
launch --state "$WORK/s" --node free || fail "--node free: exit code $?: $(cat "$WORK/err.txt")"
grep -qxF "vantorel-door: $WORK/s/node1: others can write in the directory (mode 0777); it must be writable by its owner alone (chmod go-w); passed over" \
  "$WORK/err.txt" || fail "--node free: $(cat "$WORK/err.txt")"
[ "$(wc -l <"$WORK/err.txt")" -eq 1 ] || fail "--node free: $(cat "$WORK/err.txt")"
grep -qP ' node 2 JDoe\tunanswered\tNeed help$' "$WORK/s/pages.log" || fail "--node free: $(cat "$WORK/s/pages.log")"

# Another user as the attacker.
if [ "$(id -u)" = 0 ] && command -v setpriv >/dev/null && id nobody >/dev/null 2>&1; then
  as_nobody() { setpriv --reuid=nobody --regid=nogroup --clear-groups "$@"; }
  # The state directory is one the other user can reach, wherever the
  # checkout (and so the work directory) is.
  reachable_dir || fail "no directory the other user can reach"
  state=$REACHABLE/s
  rm -rf "$state" && mkdir "$state" && chmod 1777 "$state"
  as_nobody mkfifo "$state/pages.log"
  as_nobody mkdir "$state/node1"
  refused "$state" "$state: others can write in the directory (mode 1777); it must be writable by its owner alone (chmod go-w)"
  # Closed now, yet what the other user made is still there: the node of
  # another user is refused by number and passed over by free, the FIFO
  # never opened for writing.
  chmod 0700 "$state"
  refused "$state" "$state/pages.log: cannot add to the page log: not a regular file" --node 2
  rm "$state/pages.log"
  touch "$state/pages.log"
  chown nobody "$state/pages.log"
  refused "$state" "$state/pages.log: cannot add to the page log: the file belongs to another user" --node 2
  rm "$state/pages.log"
  refused "$state" "$state/node1: the directory belongs to another user" --node 1
  launch --state "$state" --node free || fail "free past nobody's node: exit code $?: $(cat "$WORK/err.txt")"
  grep -qxF "vantorel-door: $state/node1: the directory belongs to another user; passed over" "$WORK/err.txt" ||
    fail "free past nobody's node: $(cat "$WORK/err.txt")"
  [ -s "$state/node2/BBS/PAGER/KVDOOR.2" ] || fail "free past nobody's node: node 2 not used"
else
  echo "door_state_dir: the other user's checks need root, setpriv and the user nobody; left out"
fi

# A full disk: pages.log on a small tmpfs, its last page nearly full and no
# page left, so the line's write is cut short. The log is cut back to the
# line before and the page stays in the journal; once there is room, the
# next start adds it, whole and once, before its own page.
small=$WORK/small
mkdir "$small"
if mount -t tmpfs -o size=16k,mode=0700 tmpfs "$small" 2>/dev/null; then
  AT_END+=("umount '$WORK/s/pages.log' 2>/dev/null; umount '$small' 2>/dev/null")
  rm -rf "$WORK/s" && mkdir -m 0700 "$WORK/s"
  head -c 4070 /dev/zero | tr '\0' 'x' >"$small/pages.log"
  cp "$small/pages.log" "$WORK/before.log"
  dd if=/dev/zero of="$small/filler" bs=4096 2>/dev/null || true
  touch "$WORK/s/pages.log"
  mount --bind "$small/pages.log" "$WORK/s/pages.log"
  launch --state "$WORK/s" || fail "full disk: exit code $?: $(cat "$WORK/err.txt")"
  cmp -s "$WORK/s/pages.log" "$WORK/before.log" || fail "full disk: pages.log holds $(wc -c <"$WORK/s/pages.log") bytes"
  [ "$(cat "$WORK/err.txt")" = "vantorel-door: $WORK/s/pages.log: cannot add to the page log: No space left on device; kept in the page journal for a later try; the page: 2026-01-01 12:00:00 node 1 JDoe\x09unanswered\x09Need help" ] ||
    fail "full disk: $(cat "$WORK/err.txt")"
  grep -qx 'end unanswered' "$WORK/s/node1/page-report" || fail "full disk: the journal: $(cat "$WORK/s/node1/page-report" 2>&1)"
  rm "$small/filler"
  printf 'Again<Enter><wait:20>q<Enter>' >"$WORK/caller.txt"
  launch --state "$WORK/s" || fail "room again: exit code $?: $(cat "$WORK/err.txt")"
  [ ! -s "$WORK/err.txt" ] || fail "room again: $(cat "$WORK/err.txt")"
  [ ! -e "$WORK/s/node1/page-report" ] || fail "room again: the journal stayed"
  [ "$(head -c 4070 "$WORK/s/pages.log")" = "$(cat "$WORK/before.log")" ] || fail "room again: the old lines changed"
  printf '2026-01-01 12:00:00 node 1 JDoe\tunanswered\t%s\n' 'Need help' Again >"$WORK/line.txt"
  tail -c +4071 "$WORK/s/pages.log" | cmp -s - "$WORK/line.txt" ||
    fail "room again: $(tail -c +4071 "$WORK/s/pages.log" | od -c | head)"
  umount "$WORK/s/pages.log"
  umount "$small"
else
  echo "door_state_dir: cannot mount a tmpfs here (needs root); the full-disk check is left out"
fi

echo "door_state_dir: ok"
