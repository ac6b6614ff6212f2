# Sourced by door_lib.bash and link_lib.bash, for the tests that run a
# program as another user (nobody, through setpriv): the checkout, and the
# temporary directory with it, may be where that user cannot go (a checkout
# in root's home, a TMPDIR inside it, a directory of mktemp -d's mode 0700),
# so what that user runs and touches is put in a directory it can reach.
#
#   reachable_dir               REACHABLE: a fresh empty directory, mode 0755
#   reachable_copy PROGRAM...   REACHABLE_BIN: a fresh directory holding
#                               copies of the programs, mode 0755
#   reachable_cleanup           removes every directory the two made (the
#                               libraries' exit traps call it)

REACHABLE_DIRS=()

# Whether a user with no rights of ours gets to DIR: every directory from the
# root down to it lets others through.
others_can_enter() {  # others_can_enter DIR
  local dir mode
  dir=$(readlink -f -- "$1") || return 1
  while :; do
    mode=$(stat -c %a -- "$dir") || return 1
    [ $((8#$mode & 1)) -eq 1 ] || return 1
    [ "$dir" = / ] && return 0
    dir=$(dirname -- "$dir")
  done
}

# In TMPDIR when others can reach it, else in /tmp or /var/tmp.
reachable_dir() {
  local base
  for base in "${TMPDIR:-/tmp}" /tmp /var/tmp; do
    if [ -d "$base" ] && [ -w "$base" ] && others_can_enter "$base"; then
      REACHABLE=$(mktemp -d "$base/vantorel-reach.XXXXXX") || return 1
      REACHABLE_DIRS+=("$REACHABLE")
      chmod 0755 "$REACHABLE"
      return 0
    fi
  done
  echo "reachable_dir: no temporary directory that other users can reach" >&2
  return 1
}

reachable_copy() {  # reachable_copy PROGRAM...
  local program
  reachable_dir || return 1
  REACHABLE_BIN=$REACHABLE
  for program in "$@"; do
    cp -- "$program" "$REACHABLE_BIN/" || return 1
    chmod 0755 "$REACHABLE_BIN/$(basename -- "$program")"
  done
}

reachable_cleanup() {
  [ "${#REACHABLE_DIRS[@]}" -eq 0 ] || rm -rf -- "${REACHABLE_DIRS[@]}"
  REACHABLE_DIRS=()
}
