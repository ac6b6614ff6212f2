#!/usr/bin/env bash
# vantorel-records on real files: show fed to make --from gives the same
# records back; set changes its fields of the first record and keeps every
# other byte of the file (records whose unused bytes hold a pattern);
# mistakes are exit code 64 naming the field.
source "$(dirname "$0")/door_lib.bash"

# Two door records and a configuration record, every byte a pattern.
python3 - "$WORK" <<'PY'
import sys
work = sys.argv[1]
def pattern(size, seed):
    return bytes(((i * 13 + seed) * 7) & 0xFF for i in range(size))
open(work + "/KVDOOR.2", "wb").write(pattern(1453, 1) + pattern(1453, 2))
open(work + "/CONFIG.2", "wb").write(pattern(10000, 3))
PY

for file in KVDOOR.2 CONFIG.2; do
  kind=door
  [ "$file" = CONFIG.2 ] && kind=config
  "$RECORDS" show "$WORK/$file" >"$WORK/$file.toml"
  "$RECORDS" make "$kind" --from "$WORK/$file.toml" -o "$WORK/$file.made"
  "$RECORDS" show --as "$kind" "$WORK/$file.made" | sed 1d >"$WORK/again.toml"
  sed 1d "$WORK/$file.toml" | cmp - "$WORK/again.toml" || fail "$file: show, make, show differ"
done
grep -c '^\[\[door\]\]$' "$WORK/KVDOOR.2.toml" | grep -qx 2 || fail "not two door tables"
grep -q '^SysopMacros = \[$' "$WORK/CONFIG.2.toml" || fail "no macros array"

cp "$WORK/KVDOOR.2" "$WORK/before"
chmod 640 "$WORK/KVDOOR.2"
"$RECORDS" set "$WORK/KVDOOR.2" 'UserName=Jürgen' SecondsLeft=600 PagePending=off
[ "$(stat -c %a "$WORK/KVDOOR.2")" = 640 ] || fail "set changed the file's mode"
python3 - "$WORK/before" "$WORK/KVDOOR.2" <<'PY' || fail "set changed other bytes"
import sys
a, b = open(sys.argv[1], "rb").read(), open(sys.argv[2], "rb").read()
assert len(a) == len(b), "length changed"
name = "Jürgen".encode("cp437")
allowed = set(range(0, 1 + len(name))) | set(range(368, 372)) | {760}
changed = [i for i in range(len(a)) if a[i] != b[i]]
bad = [i for i in changed if i not in allowed]
assert not bad, "bytes changed: %s" % bad[:10]
assert b[0] == len(name) and b[1:1 + len(name)] == name, "name"
assert b[368:372] == (600).to_bytes(4, "little"), "seconds"
assert b[760] == 0, "flag"
PY
"$RECORDS" show "$WORK/KVDOOR.2" | grep -q '^UserName = "Jürgen"$' || fail "show after set"

# mistake MESSAGE ARGS...: exit 64, the message, the file unchanged.
mistake() {
  local message=$1 code=0
  shift
  cp "$WORK/KVDOOR.2" "$WORK/before"
  "$RECORDS" "$@" 2>"$WORK/err.txt" >/dev/null || code=$?
  [ "$code" -eq 64 ] || fail "exit code $code for $*"
  [ "$(cat "$WORK/err.txt")" = "vantorel-records: $message" ] || fail "message: $(cat "$WORK/err.txt")"
  cmp -s "$WORK/before" "$WORK/KVDOOR.2" || fail "the file changed on a mistake"
}
mistake "Colour: no such field of a door record" set "$WORK/KVDOOR.2" SecondsLeft=1 Colour=3
mistake "UserName: longer than its room of 30" set "$WORK/KVDOOR.2" "UserName=$(printf 'x%.0s' $(seq 31))"
mistake "SecurityLevel: out of range 0 to 255" set "$WORK/KVDOOR.2" SecurityLevel=-1
mistake "$WORK/missing: cannot open the record file: No such file or directory" show "$WORK/missing"
mistake "DoorDirectory: no such field of a door record" make door DoorDirectory=x -o "$WORK/KVDOOR.2"

"$RECORDS" --help | grep -q 'show' || fail "--help"
"$RECORDS" --version | grep -Eq '^vantorel-records [0-9]+\.[0-9]+\.[0-9]+$' || fail "--version"
"$LAUNCHER" --version | grep -Eq '^vantorel-door [0-9]+\.[0-9]+\.[0-9]+$' || fail "launcher --version"
echo "records_tool: ok"
