#!/usr/bin/env bash
# The Debian package: cpack builds it from this build; unpacked into a
# temporary root, its programs run from there (vantorel-door --help, and a
# local session that starts the package's own vantorel-fossil), with the
# manual pages (gzipped, one for every program), the sample configuration,
# the README, the copyright file and the changelog in place. Its programs
# are stripped, and each answers --version with the package's version (the
# door programs also with the versions their screens show, each named);
# lintian reports no error or warning that the README does not explain; and
# `cmake --install` installs the same files.
source "$(dirname "$0")/door_lib.bash"

BUILD=$(cd "$BIN/.." && pwd)
for tool in cpack dpkg-deb dpkg-shlibdeps; do
  if ! command -v "$tool" >/dev/null; then
    echo "door_package: skipped, no $tool (scripts/test installs it)"
    exit 0
  fi
done
command -v lintian >/dev/null || fail "lintian is not installed (scripts/install-deps installs it)"

cpack -G DEB --config "$BUILD/CPackConfig.cmake" -B "$WORK/pkg" >"$WORK/cpack.txt" 2>&1 ||
  fail "cpack: $(tail -20 "$WORK/cpack.txt")"
deb=$(ls "$WORK"/pkg/vantorel_*.deb)
version=$(dpkg-deb -f "$deb" Version)
dpkg-deb -f "$deb" Depends | grep -q libtomlplusplus || fail "Depends: $(dpkg-deb -f "$deb" Depends)"
root=$WORK/root
dpkg -x "$deb" "$root"
for f in usr/bin/vantorel-door usr/bin/vantorel-records usr/bin/vantorel-fossil usr/bin/vantorel-uart \
  usr/bin/vantorel-console usr/share/man/man5/vantorel.toml.5.gz usr/share/doc/vantorel/vantorel.toml \
  usr/share/doc/vantorel/README.md usr/share/doc/vantorel/copyright usr/share/doc/vantorel/changelog.gz; do
  [ -e "$root/$f" ] || fail "the package has no $f"
done
# Manual pages only gzipped, and every program has its page.
left=$(find "$root/usr/share/man" -type f ! -name '*.gz')
[ -z "$left" ] || fail "manual pages not gzipped: $left"
for program in "$root"/usr/bin/*; do
  name=$(basename "$program")
  gzip -t "$root/usr/share/man/man1/$name.1.gz" 2>/dev/null || fail "$name has no manual page"
done
zgrep -q 'VANTOREL_COM1' "$root/usr/share/man/man1/vantorel-fossil.1.gz" || fail "vantorel-fossil(1) lacks the settings"
# The changelog's latest entry is this version.
zcat "$root/usr/share/doc/vantorel/changelog.gz" >"$WORK/changelog"
[ "$(dpkg-parsechangelog -l "$WORK/changelog" -S Version)" = "$version" ] ||
  fail "the changelog's latest version is not the package's $version"
grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' \
  "$root/usr/share/doc/vantorel/copyright" || fail "the copyright file is not in the machine-readable format"

# Stripped programs, each with one version: the package's.
for program in "$root"/usr/bin/*; do
  name=$(basename "$program")
  readelf -S "$program" | grep -qE '\.(symtab|debug_info)' && fail "$name is not stripped"
  "$program" --version >"$WORK/version.txt" 2>"$WORK/version.err" || fail "$name --version: exit code $?"
  [ "$(wc -l <"$WORK/version.txt")" -eq 1 ] && [ ! -s "$WORK/version.err" ] ||
    fail "$name --version: $(cat "$WORK/version.txt" "$WORK/version.err")"
  case "$(cat "$WORK/version.txt")" in
    "$name $version" | "$name $version ("*")") ;;
    *) fail "$name --version: '$(cat "$WORK/version.txt")', not $name $version" ;;
  esac
done

"$root/usr/bin/vantorel-door" --help >"$WORK/help.txt" || fail "--help: exit code $?"
grep -q -- '--state' "$WORK/help.txt" || fail "--help: $(cat "$WORK/help.txt")"

# The sample configuration as installed is a configuration that works.
printf '0\r\n0\r\n38400\r\nSomebbs\r\n1\r\nJane Doe\r\nJDoe\r\n100\r\n54\r\n1\r\n2\r\n' >"$WORK/door32.sys"
printf 'Need help<Enter><wait:20>q<Enter>' >"$WORK/keys.txt"
PATH=/usr/bin:/bin VANTOREL_KEYS=$WORK/keys.txt VANTOREL_TRACE=$WORK/trace.txt VANTOREL_SCREEN=$WORK/screen.txt \
  "$root/usr/bin/vantorel-door" --state "$WORK/state" --config "$root/usr/share/doc/vantorel/vantorel.toml" \
  "$WORK/door32.sys" </dev/null || fail "local session from the package: exit code $?"
grep -q ' exit 0$' "$WORK/trace.txt" || fail "no door ran"
grep -qP ' node 2 JDoe\tunanswered\tNeed help$' "$WORK/state/pages.log" || fail "no page logged"

# The door programs' --version names the versions their screens show, as
# they show them: the pager's title (the session's screen) and the kit's
# banner (the screen of a start without a node number).
title=$(grep -o 'Vantorel \[v[0-9.]*\]' "$WORK/screen.txt" | head -1 | sed 's/.*\[\(.*\)\]/\1/')
[ -n "$title" ] || fail "no version on the pager's title line"
for name in vantorel-fossil vantorel-uart; do
  (cd "$WORK" && VANTOREL_SCREEN=$WORK/banner.txt "$root/usr/bin/$name" >/dev/null 2>&1) || true
  banner=$(sed -n 2p "$WORK/banner.txt" | sed 's/ by the .*//')
  [ -n "$banner" ] || fail "$name: no banner"
  expected="$name $version (the door kit's banner: $banner; the pager's title: $title)"
  [ "$("$root/usr/bin/$name" --version)" = "$expected" ] ||
    fail "$name --version: '$("$root/usr/bin/$name" --version)', not '$expected'"
done

# lintian: every error and warning it reports is one the README explains
# (by the tag's name, in backquotes). Its own temporary files (which it may
# leave) go to the work directory.
mkdir "$WORK/lintian-tmp"
TMPDIR=$WORK/lintian-tmp lintian --fail-on none --tag-display-limit 0 "$deb" >"$WORK/lintian.txt" 2>"$WORK/lintian.err" ||
  fail "lintian did not run: $(cat "$WORK/lintian.err")"
unexplained=""
while read -r tag; do
  grep -qF -- "\`$tag\`" "$root/usr/share/doc/vantorel/README.md" || unexplained+=" $tag"
done < <(sed -n 's/^[EW]: [^:]*: \([A-Za-z0-9+._-]*\).*/\1/p' "$WORK/lintian.txt" | sort -u)
[ -z "$unexplained" ] || fail "lintian reports what the README does not explain:$unexplained"$'\n'"$(cat "$WORK/lintian.txt")"

# cmake --install puts the same files in place.
DESTDIR=$WORK/installed cmake --install "$BUILD" --prefix /usr >"$WORK/install.txt" 2>&1 ||
  fail "cmake --install: $(tail -20 "$WORK/install.txt")"
diff <(cd "$root" && find . -type f | sort) <(cd "$WORK/installed" && find . -type f | sort) >"$WORK/files.diff" ||
  fail "cmake --install and the package differ:"$'\n'"$(cat "$WORK/files.diff")"
echo "door_package: ok"
