#!/usr/bin/env bash
# A real terminal program from the distribution (picocom) on the door's pty:
# link gets the whole first screen in 20 runs of 20: the door holds its first
# byte until the program's port set-up (which throws away what is queued) is
# done.
source "$(dirname "$0")/link_lib.bash"
command -v picocom >/dev/null || fail "picocom is not installed"

make_node
door_env "pty:unused"
unset VANTOREL_TRACE
python3 "$HERE/pty_terminal_program.py" 20 "$WORK" "$NODE_DIR" -- "$DOOR" 1 ||
  fail "picocom did not get the first screen every time"
echo "pty_terminal_program: ok"
