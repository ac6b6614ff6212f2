#!/usr/bin/env bash
# The caller's screen rendered by a real terminal emulator (pyte): with the
# link's home option on an xterm-class terminal, and without it on a terminal
# that homes by itself, the frame, the time and the status field are on the
# pager's rows and columns and the reason where it was typed, for the first
# page, a page made again and a page after a chat; without the option on an
# xterm-class terminal the frame of a page made again is not (the fault the
# option mends).
#
# Then through vantorel-door as a BBS starts it, with its defaults, on a
# DOOR32.SYS socket and on standard input and output: for an xterm-class
# UTF-8 terminal that does not home, a UTF-8 terminal that homes, a CP437
# terminal that homes and answers, and one that never answers, the caller's
# screen is the door's local screen on the first page, a page made again
# and in a chat, and the screen dump at the end; the caller's DEL erases in
# the reason and the chat. With --caller utf8 nothing is asked; with
# --caller cp437 nothing is asked and DEL is the glyph.
#
# The same session for each way a BBS of today starts a door, as the README's
# recipes give the command line (caller_screen_pyte.py's start_door): the
# socket's number also as a placeholder on the command line (a loopback TCP
# pair), the caller's raw TCP connection with telnet commands in it, a socket
# pair on descriptor 3 named in DOOR_SOCKET_FD, a TCP port the BBS opens for
# the door to connect to, and standard input and output on a pseudo-terminal.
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
# The README's door lines are the ones the stand-ins fill in.
for line in "/usr/bin/vantorel-door --link fd:%H,telnet=passive /bbs/node%N/door32.sys" \
  "/usr/bin/vantorel-door /bbs/node%N/door32.sys" "/usr/bin/vantorel-door /bbs/node%N/DOOR.SYS" \
  "/usr/bin/vantorel-door --link tcp:127.0.0.1:{srvPort} /bbs/node%N/door32.sys" \
  "/usr/bin/vantorel-door --link fd:3 /bbs/node%N/door32.sys"; do
  grep -qxF -- "$line" "$SOURCE/README.md" || fail "the README has no door line $line"
done

LAUNCHER=$BIN/vantorel-door
[ -x "$LAUNCHER" ] || fail "no $LAUNCHER"
unset VANTOREL_DRIVE_C SYSTEM VANTOREL_TRACE VANTOREL_SCREEN VANTOREL_CLOCK
# The sessions run side by side: each waits on its caller most of the time.
pids=() names=()
for run in "xterm socket auto" "xterm stdio auto" "utf8-bbs socket auto" "utf8-bbs stdio auto" \
  "cp437-bbs socket auto" "cp437-bbs stdio auto" "silent socket auto" "silent stdio auto" \
  "xterm socket utf8" "cp437-bbs stdio cp437" \
  "xterm handle auto" "cp437-bbs raw-telnet auto" "xterm fd3 auto" "utf8-bbs connect-back auto" \
  "xterm pty auto" "silent pty auto"; do
  set -- $run
  dir=$WORK/door-$1-$2-$3
  mkdir -p "$dir"
  $PYTHON "$HERE/caller_screen_pyte.py" --door "$1" "$2" "$3" "$dir" -- "$LAUNCHER" >"$dir/out.txt" 2>&1 &
  pids+=("$!") names+=("$run") STARTED+=("$!")
done
failed=0
for i in "${!pids[@]}"; do
  if ! wait "${pids[$i]}"; then
    echo "FAIL: through vantorel-door, terminal ${names[$i]}: $(cat "$WORK/door-${names[$i]// /-}/out.txt")" >&2
    failed=1
  fi
done
[ "$failed" -eq 0 ] || exit 1
echo "caller_screen_pyte: ok"
