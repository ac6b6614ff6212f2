#!/usr/bin/env bash
# The door file under faults, with a scripted caller on the virtual clock:
# a disk that fills part-way through the append of the pager's marker record
# and through the kit's rewrite (a file size limit; a small tmpfs where this
# test may mount one), a read-only file and directory, and the program killed
# at each step of the rewrite. After each, KVDOOR.1 holds its old content or
# the whole new content, never a cut or mixed one, and after the next start
# no new file of a rewrite is left beside it.
source "$(dirname "$0")/link_lib.bash"

# Callers: one who pages (the pager appends its marker record, then the kit
# ends the session after 300 quiet seconds and rewrites the file), and one
# who hangs up at once (only the rewrite).
PAGES='Need help<Enter>'
HANGS_UP='Nee<wait:1><hangup>'

# run_door NAME SCRIPT [COMMAND PREFIX...]: the door on node 1 with that
# caller; CODE is its exit code, NAME.err its standard error.
run_door() {
  local name=$1 script=$2
  shift 2
  printf '%s' "$script" >"$WORK/$name.txt"
  door_env "script:$WORK/$name.txt"
  export VANTOREL_CLOCK=virtual
  CODE=0
  # (The shell's own note of a program killed by a signal is not wanted.)
  { (cd "$NODE_DIR" && exec "$@" timeout 60 "$DOOR" 1 >"$WORK/$name.out" 2>"$WORK/$name.err") ||
    CODE=$?; } 2>/dev/null
}

# No file of a rewrite beside the door file.
no_temporary() {
  local left
  left=$(cd "$NODE_DIR" && ls -A | grep -F '.$$$' || true)
  [ -z "$left" ] || fail "$1: left beside the door file: $left"
}

expect_same() {  # expect_same WHAT FILE EXPECTED-FILE
  cmp -s "$2" "$3" || fail "$1: KVDOOR.1 is $(wc -c <"$2") bytes, not the $(wc -c <"$3") expected"
}

# The run NAME ended with run-time error N at OPERATION on the door file:
# its exit code, and its line on standard error.
expect_runtime_error() {  # expect_runtime_error WHAT NAME N OPERATION
  [ "$CODE" -eq "$3" ] || fail "$1: exit $CODE: $(cat "$WORK/$2.err")"
  grep -q "^Runtime error $3 at $4 .*KVDOOR\\.1\\.\$" "$WORK/$2.err" ||
    fail "$1: $(cat "$WORK/$2.err")"
}

# The next start of the door for the node goes through (exit 0, the file one
# whole record) and leaves no new file of a rewrite behind.
next_start_is_clean() {
  run_door "$1.next" "$HANGS_UP"
  [ "$CODE" -eq 0 ] || fail "$1: the next start ended with $CODE: $(cat "$WORK/$1.next.err")"
  expect_shutdown_record 1
  no_temporary "$1: after the next start"
}

# What the two callers leave when nothing goes wrong (the virtual clock makes
# every run the same), and the door file as the BBS wrote it.
make_node
cp "$RECORD" "$WORK/original"
run_door clean.pages "$PAGES"
[ "$CODE" -eq 0 ] || fail "clean run: exit $CODE: $(cat "$WORK/clean.pages.err")"
cp "$RECORD" "$WORK/after.pages"
rm -rf "$WORK/bbs" && make_node
run_door clean.hangs "$HANGS_UP"
[ "$CODE" -eq 0 ] || fail "clean run: exit $CODE: $(cat "$WORK/clean.hangs.err")"
cp "$RECORD" "$WORK/after.hangup"
cmp -s "$WORK/original" "$WORK/after.hangup" && fail "the rewrite changed nothing"
# The old file with the pager's marker record appended, as the rewrite finds
# it: a copy of its last record with the page marked pending (byte 760).
python3 - "$WORK/original" "$WORK/with.marker" <<'PY'
import sys
record = open(sys.argv[1], "rb").read()
marked = bytearray(record)
marked[760] = 1
open(sys.argv[2], "wb").write(record + bytes(marked))
PY

# 1. A file size limit of 2000 bytes: the record is 1453 bytes, so the
#    marker record appended to it is cut off after 547 bytes. The file goes
#    back to its size before the append, the run-time error is reported, and
#    the next start reads the file as it was.
rm -rf "$WORK/bbs" && make_node
run_door fsize.append "$PAGES" prlimit --fsize=2000
expect_runtime_error "append on a full disk" fsize.append 101 write
expect_same "append on a full disk" "$RECORD" "$WORK/original"
next_start_is_clean fsize.append

# 2. A limit of 1000 bytes and a caller who hangs up: the new file of the
#    rewrite cannot be written whole; the old file stays, the new one goes.
rm -rf "$WORK/bbs" && make_node
run_door fsize.rewrite "$HANGS_UP" prlimit --fsize=1000
expect_runtime_error "rewrite on a full disk" fsize.rewrite 101 replace
expect_same "rewrite on a full disk" "$RECORD" "$WORK/original"
no_temporary "rewrite on a full disk"
next_start_is_clean fsize.rewrite

# 3. A disk that really fills: the door directory on a tmpfs of two pages,
#    where that may be mounted (a private mount namespace). The door file
#    holds two records (2906 bytes), so the appended third one runs past the
#    first page; a filler takes the second page.
if unshare -m --propagation private true 2>/dev/null &&
   unshare -m --propagation private sh -c 'mount -t tmpfs -o size=8k tmpfs "$1"' sh "$WORK" 2>/dev/null; then
  rm -rf "$WORK/bbs" && make_node
  cat "$WORK/original" "$WORK/original" >"$RECORD"
  cp "$RECORD" "$WORK/two.records"
  mkdir -p "$WORK/pages"
  tmpfs_door() {  # tmpfs_door NAME SCRIPT: the door with the node directory on the tmpfs
    printf '%s' "$2" >"$WORK/$1.txt"
    door_env "script:$WORK/$1.txt"
    export VANTOREL_CLOCK=virtual
    CODE=0
    unshare -m --propagation private bash -c '
      set -e
      node=$1; shift
      mkdir -p /tmp/vantorel-tmpfs-$$ && cp -a "$node"/. /tmp/vantorel-tmpfs-$$/
      mount -t tmpfs -o size=8k tmpfs "$node"
      cp -a /tmp/vantorel-tmpfs-$$/. "$node"/ && rm -rf /tmp/vantorel-tmpfs-$$
      # Fill what is left, so that the next page cannot be had.
      dd if=/dev/zero of="$node/filler" bs=4096 count=4 2>/dev/null || true
      code=0
      (cd "$node" && exec timeout 60 "$@") || code=$?
      rm -f "$node/filler"
      cp -a "$node"/. "$node.after"/
      exit $code' bash "$NODE_DIR" "$DOOR" 1 >"$WORK/$1.out" 2>"$WORK/$1.err" || CODE=$?
  }
  mkdir -p "$NODE_DIR.after"
  tmpfs_door tmpfs.append "$PAGES"
  expect_runtime_error "append on a full tmpfs" tmpfs.append 101 write
  expect_same "append on a full tmpfs" "$NODE_DIR.after/KVDOOR.1" "$WORK/two.records"
  (cd "$NODE_DIR.after" && ! ls -A | grep -qF '.$$$') || fail "append on a full tmpfs: a file was left"
  echo "door_file_faults: tmpfs checked"
else
  echo "door_file_faults: no tmpfs may be mounted here; the file size limit stands for a full disk"
fi

# 4. A read-only door file is not written at all: the start fails with
#    access denied and the file is as it was.
rm -rf "$WORK/bbs" && make_node
chmod 0444 "$RECORD"
run_door readonly.file "$PAGES"
expect_runtime_error "read-only file" readonly.file 5 open
expect_same "read-only file" "$RECORD" "$WORK/original"
chmod 0644 "$RECORD"

# 5. A read-only door directory: the marker record is appended to the file,
#    which may be written, but the rewrite cannot make its new file beside
#    it; the file keeps what it held before the rewrite. Root may write in
#    any directory, so as root the door runs as nobody: a copy of the
#    program, in a node tree, both where nobody can reach them wherever the
#    checkout and the temporary directory are.
as_user=()
if [ "$(id -u)" -eq 0 ]; then
  as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups)
  reachable_copy "$DOOR"
  reachable_dir
  cp "$WORK/with.marker" "$REACHABLE/"
fi
(
  if [ "$(id -u)" -eq 0 ]; then
    DOOR=$REACHABLE_BIN/$(basename "$DOOR")
    WORK=$REACHABLE
    chmod 0777 "$WORK"
  fi
  rm -rf "$WORK/bbs" && make_node
  [ "$(id -u)" -ne 0 ] || chmod -R a+rwX "$WORK/bbs"
  chmod 0666 "$RECORD"
  chmod 0555 "$NODE_DIR"
  run_door readonly.dir "$PAGES" ${as_user[@]+"${as_user[@]}"}
  chmod 0755 "$NODE_DIR"
  expect_runtime_error "read-only directory" readonly.dir 5 replace
  expect_same "read-only directory" "$RECORD" "$WORK/with.marker"
  no_temporary "read-only directory"
)

# 6. Killed at each step of the rewrite (a test hook of the host's files
#    sends SIGKILL at that step): with half the new file written, after it
#    was flushed, after the rename. The door file is the old or the whole
#    new one; what was left beside it goes at the next start.
for step in partial flushed renamed; do
  rm -rf "$WORK/bbs" && make_node
  VANTOREL_TEST_KILL_REPLACE=$step run_door "kill.$step" "$HANGS_UP"
  [ "$CODE" -eq 137 ] || fail "killed $step: exit $CODE: $(cat "$WORK/kill.$step.err")"
  if [ "$step" = renamed ]; then
    expect_same "killed $step" "$RECORD" "$WORK/after.hangup"
    no_temporary "killed $step"
  else
    expect_same "killed $step" "$RECORD" "$WORK/original"
    left=$(cd "$NODE_DIR" && ls -A | grep -c '^KVDOOR\.1\.[A-Za-z0-9]\{12\}\.\$\$\$$' || true)
    [ "$left" -eq 1 ] || fail "killed $step: $left new files beside the door file, not 1"
  fi
  next_start_is_clean "kill.$step"
done
echo "door_file_faults: ok"
