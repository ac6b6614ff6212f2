#!/usr/bin/env bash
# What vantorel-door takes from its inputs and what it refuses in them, on
# the real launcher and door: the caller's name from DOOR.SYS in its two
# sample layouts.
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

echo "door_launcher_inputs: ok"
