#!/usr/bin/env bash
# The manual pages keep up with the programs: every environment variable a
# tool reads is named in its page and in the README, and the exit codes vantorel-console gives
# for a command line and a console group that cannot be used are in its EXIT
# STATUS.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source_dir=${VANTOREL_SOURCE:-$(cd "$here/../.." && pwd)}
bin=${VANTOREL_BIN:-$source_dir/build/bin}
[ -x "$bin/vantorel-console" ] || { echo "FAIL: $bin/vantorel-console is not built" >&2; exit 1; }
failed=0
fail() { echo "FAIL: $*" >&2; failed=1; }

# PAGE (in doc/, or the README) and the sources of its program. HOME is
# named as ~ in the pages.
check_environment() {
  local page=$source_dir/doc/$1
  [ "$1" = README.md ] && page=$source_dir/README.md
  shift
  local name
  for name in $(cd "$source_dir" && grep -ho 'getenv("[A-Z_0-9]*")' "$@" | sed 's/getenv("\(.*\)")/\1/' | sort -u); do
    [ "$name" = HOME ] && continue
    grep -q "$name" "$page" || fail "$(basename "$page"): does not name $name, which the program reads"
  done
}
check_environment vantorel-console.1.scd console/*.cpp
check_environment vantorel-door.1.scd programs/door_main.cpp bridge/*.cpp
check_environment vantorel-records.1.scd programs/records_main.cpp
check_environment README.md console/*.cpp programs/door_main.cpp bridge/*.cpp

exit_status=$(awk '/^# EXIT STATUS/ { on = 1; next } /^# / { on = 0 } on' "$source_dir/doc/vantorel-console.1.scd")
code=0
"$bin/vantorel-console" --no-such-option >/dev/null 2>&1 || code=$?
grep -qw "$code" <<<"$exit_status" || fail "vantorel-console.1: exit code $code of a bad command line is not in EXIT STATUS"
code=0
VANTOREL_CONSOLE_GROUP=no-such-group-of-vantorel "$bin/vantorel-console" /nonexistent/node1.sock \
  >/dev/null 2>&1 || code=$?
[ "$code" -ne 0 ] || fail "vantorel-console took a console group that does not exist"
grep -qw "$code" <<<"$exit_status" || fail "vantorel-console.1: exit code $code of a bad console group is not in EXIT STATUS"

[ "$failed" -eq 0 ] || exit 1
echo "manual_pages: ok"
