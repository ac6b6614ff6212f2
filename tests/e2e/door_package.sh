#!/usr/bin/env bash
# The Debian package: cpack builds it from this build; unpacked into a
# temporary root, its programs run from there (vantorel-door --help, and a
# local session that starts the package's own vantorel-fossil), with the
# manual pages, the sample configuration and the README in place.
source "$(dirname "$0")/door_lib.bash"

BUILD=$(cd "$BIN/.." && pwd)
for tool in cpack dpkg-deb dpkg-shlibdeps; do
  if ! command -v "$tool" >/dev/null; then
    echo "door_package: skipped, no $tool (scripts/test installs it)"
    exit 0
  fi
done

cpack -G DEB --config "$BUILD/CPackConfig.cmake" -B "$WORK/pkg" >"$WORK/cpack.txt" 2>&1 ||
  fail "cpack: $(tail -20 "$WORK/cpack.txt")"
deb=$(ls "$WORK"/pkg/vantorel_*.deb)
dpkg-deb -f "$deb" Depends | grep -q libtomlplusplus || fail "Depends: $(dpkg-deb -f "$deb" Depends)"
root=$WORK/root
dpkg -x "$deb" "$root"
for f in usr/bin/vantorel-door usr/bin/vantorel-records usr/bin/vantorel-fossil usr/bin/vantorel-uart usr/bin/vantorel-console \
  usr/share/man/man1/vantorel-door.1 usr/share/man/man1/vantorel-records.1 \
  usr/share/man/man1/vantorel-fossil.1 usr/share/man/man1/vantorel-uart.1 \
  usr/share/man/man5/vantorel.toml.5 usr/share/doc/vantorel/vantorel.toml usr/share/doc/vantorel/README.md; do
  [ -e "$root/$f" ] || fail "the package has no $f"
done
grep -q 'VANTOREL_COM1' "$root/usr/share/man/man1/vantorel-fossil.1" || fail "vantorel-fossil(1) lacks the settings"

"$root/usr/bin/vantorel-door" --help >"$WORK/help.txt" || fail "--help: exit code $?"
grep -q -- '--state' "$WORK/help.txt" || fail "--help: $(cat "$WORK/help.txt")"

# The sample configuration as installed is a configuration that works.
printf '0\r\n0\r\n38400\r\nSomebbs\r\n1\r\nJane Doe\r\nJDoe\r\n100\r\n54\r\n1\r\n2\r\n' >"$WORK/door32.sys"
printf 'Need help<Enter><wait:20>q<Enter>' >"$WORK/keys.txt"
PATH=/usr/bin:/bin VANTOREL_KEYS=$WORK/keys.txt VANTOREL_TRACE=$WORK/trace.txt \
  "$root/usr/bin/vantorel-door" --state "$WORK/state" --config "$root/usr/share/doc/vantorel/vantorel.toml" \
  "$WORK/door32.sys" </dev/null || fail "local session from the package: exit code $?"
grep -q ' exit 0$' "$WORK/trace.txt" || fail "no door ran"
grep -qP ' node 2 JDoe\tunanswered\tNeed help$' "$WORK/state/pages.log" || fail "no page logged"
echo "door_package: ok"
