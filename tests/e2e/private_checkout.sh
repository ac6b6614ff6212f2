#!/usr/bin/env bash
# The tests that run a program as another user pass wherever the checkout
# is: the programs copied into a directory of mode 0700 (as a checkout in
# root's home, or in a directory of mktemp -d, is), the temporary directory
# inside it too, each end-to-end script that becomes another user (it names
# setpriv) is run on those programs, and passes; and it leaves nothing in
# that temporary directory. Only root can become another user.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source_dir=${VANTOREL_SOURCE:-$(cd "$here/../.." && pwd)}
bin=${VANTOREL_BIN:-$source_dir/build/bin}

if [ "$(id -u)" -ne 0 ] || ! command -v setpriv >/dev/null; then
  echo "private_checkout: skipped, only root can run a program as another user"
  exit 0
fi

private=$(mktemp -d "${TMPDIR:-/tmp}/vantorel-private.XXXXXX")
trap 'rm -rf "$private"' EXIT
chmod 0700 "$private"
mkdir "$private/bin" "$private/tmp"
cp "$bin"/vantorel-* "$private/bin/"

source "$here/reachable_lib.bash"
! others_can_enter "$private/bin" || { echo "FAIL: $private/bin is not private" >&2; exit 1; }

failures=0
scripts=$(cd "$here" && grep -l 'setpriv' -- *.sh | grep -vx "$(basename "$0")")
[ -n "$scripts" ] || { echo "FAIL: no script runs a program as another user" >&2; exit 1; }
for script in $scripts; do
  if VANTOREL_BIN=$private/bin VANTOREL_SOURCE=$source_dir TMPDIR=$private/tmp \
       bash "$here/$script" >"$private/out" 2>&1; then
    echo "private_checkout: $script passed"
  else
    echo "FAIL: $script from a private directory:" >&2
    tail -20 "$private/out" >&2
    failures=$((failures + 1))
  fi
  left=$(ls -A "$private/tmp")
  if [ -n "$left" ]; then
    echo "FAIL: $script left in the temporary directory: $left" >&2
    failures=$((failures + 1))
    find "$private/tmp" -mindepth 1 -delete
  fi
done
[ "$failures" -eq 0 ] || exit 1
echo "private_checkout: ok"
