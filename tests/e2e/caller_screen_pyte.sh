#!/usr/bin/env bash
# The caller's screen rendered by a real terminal emulator (pyte): with the
# link's home option on an xterm-class terminal, and without it on a terminal
# that homes by itself, the frame, the time and the status field are on the
# pager's rows and columns and the reason where it was typed, for the first
# page, a page made again and a page after a chat; without the option on an
# xterm-class terminal the frame of a page made again is not (the fault the
# option mends).
source "$(dirname "$0")/link_lib.bash"

# pyte is Debian's python3-pyte, for the system's Python.
PYTHON=python3
$PYTHON -c 'import pyte' 2>/dev/null || PYTHON=/usr/bin/python3
$PYTHON -c 'import pyte' 2>/dev/null || fail "python3-pyte is not installed"

make_node --status-bar off
door_env unused
unset VANTOREL_COM1
for run in "xterm ,utf8,home" "bbs ,utf8" "xterm ,utf8" "xterm ,home"; do
  set -- $run
  $PYTHON "$HERE/caller_screen_pyte.py" "$1" "$2" "$NODE_DIR" "$WORK/screen.txt" -- "$DOOR" 1 ||
    fail "terminal $1, options $2"
done
echo "caller_screen_pyte: ok"
