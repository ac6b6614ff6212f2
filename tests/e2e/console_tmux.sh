#!/usr/bin/env bash
# The local console on a Unix socket, in a real terminal on the real clock: a
# door with VANTOREL_CONSOLE=listen: and a scripted caller pages;
# vantorel-console attached in a tmux pane shows the paging screen and the
# status bar as the door's screen dump has them, F1 pressed there answers and
# opens the chat, text typed there reaches the caller, detaching leaves the
# door in the chat, and attaching again shows it. Then the watch list with
# two nodes, the paging one marked, and attaching from it. The socket has
# mode 0600 and is gone after the door's end (also by a signal).
source "$(dirname "$0")/link_lib.bash"
CONSOLE=$BIN/vantorel-console
[ -x "$CONSOLE" ] || fail "$CONSOLE is not built"
command -v tmux >/dev/null || fail "tmux is not installed"
export LANG=C.UTF-8 LC_ALL=C.UTF-8 TERM=xterm-256color

socket=vantorel-console-$$
tm() { tmux -L "$socket" -f /dev/null "$@"; }
stop_tmux() { tm kill-server >/dev/null 2>&1 || true; }
trap 'stop_tmux; cleanup' EXIT

capture() { tm capture-pane -p -t view "$@"; }
# wait_pane TEXT [SECONDS]: until the pane shows TEXT (a fixed string).
wait_pane() {
  local i
  for i in $(seq 1 $((${2:-30} * 10))); do
    capture | grep -qF -- "$1" && return 0
    sleep 0.1
  done
  echo "--- pane:" >&2
  capture >&2
  return 1
}
wait_gone() {  # wait_gone PID [SECONDS]
  local i
  for i in $(seq 1 $((${2:-30} * 10))); do
    kill -0 "$1" 2>/dev/null || return 0
    sleep 0.1
  done
  return 1
}
wait_file() {
  local i
  for i in $(seq 1 300); do [ -e "$1" ] && return 0; sleep 0.1; done
  return 1
}

# start_node N: a node N whose caller gives a reason and then waits; the
# door serves its console on $WORK/sock/node<N>.sock.
start_node() {
  local n=$1
  local dir=$WORK/node$n
  "$SOURCE/scripts/make-sample-bbs" "$dir" --node "$n" --local off --com 1 --pager-tones on \
    --user "Caller $n" --seconds-left 3600 >/dev/null
  # The reason comes a little after the start, when the console is there;
  # the paging then lasts its 34 steps of 0.4 seconds.
  printf '<wait:3>Need help %s<Enter><wait:900>' "$n" >"$dir/caller.txt"
  mkdir -p "$WORK/sock"
  (
    cd "$dir/BBS/PAGER"
    export VANTOREL_DRIVE_C=$dir SYSTEM='C:\BBS\' VANTOREL_CONSOLE=listen:$WORK/sock/node$n.sock VANTOREL_CLOCK=real
    export VANTOREL_COM1=script:$dir/caller.txt,out=$dir/sent.bin
    export VANTOREL_SCREEN=$dir/screen.txt VANTOREL_TRACE=$dir/trace.txt
    exec "$DOOR" "$n" >"$dir/door.out" 2>"$dir/door.err"
  ) &
  eval "door$n=$!"
  STARTED+=($!)
  wait_file "$WORK/sock/node$n.sock" || fail "node $n: no socket: $(cat "$dir/door.err")"
}

# The pane: 80 columns and one more row than the screen, for the detach
# notice. The alternate screen is off so that the console's last screen stays
# in the pane when it has ended.
tm new-session -d -s view -x 80 -y 26 -c "$WORK" "bash --norc --noprofile"
tm set-option -g alternate-screen off
tm set-option -g history-limit 2000
run_in_pane() {
  tm send-keys -t view -l "clear; $1"
  tm send-keys -t view Enter
}

start_node 1
[ "$(stat -c %a "$WORK/sock/node1.sock")" = 600 ] || fail "socket mode $(stat -c %a "$WORK/sock/node1.sock")"

run_in_pane "$CONSOLE $WORK/sock/node1.sock"
wait_pane 'Ctrl-] then q: detach' || fail "the detach notice is not on the last line"
wait_pane 'STATUS:[█' 60 || fail "the paging blocks did not appear"
capture >"$WORK/paging.txt"
[ "$(sed -n 26p "$WORK/paging.txt")" = " Node 1   Ctrl-] then q: detach" ] ||
  fail "last line: $(sed -n 26p "$WORK/paging.txt")"

tm send-keys -t view F1
wait_pane 'This is Sysop, How can I help you?' || fail "F1 did not open the chat"
grep -qF 'PAGiNG SYSOP HAS BEEN ABORTED' <(capture) || fail "the paging was not stopped"
tm send-keys -t view -l 'Hello from the sysop'
wait_for_text "$WORK/node1/sent.bin" 'Hello from the sysop' 30 || fail "typed text did not reach the caller"
wait_pane 'Hello from the sysop' || fail "typed text not shown"

# Detach: the door goes on in the chat.
tm send-keys -t view C-]
tm send-keys -t view q
wait_pane 'detached from node 1; the door goes on' || fail "no word of the detach"
kill -0 "$door1" 2>/dev/null || fail "the door ended at the detach"
grep -q ' exit ' "$WORK/node1/trace.txt" && fail "the door ended at the detach"

# Attach again: the chat is on the screen, and keys go on reaching the caller.
run_in_pane "$CONSOLE $WORK/sock/node1.sock"
wait_pane 'Hello from the sysop' || fail "attaching again did not show the chat"
tm send-keys -t view -l ' again'
wait_for_text "$WORK/node1/sent.bin" 'again' 30 || fail "keys after attaching again did not reach the caller"
wait_pane 'Hello from the sysop again' || fail "the echo after attaching again is not shown"

# The door ends by a signal: the console says so, the socket is gone, and the
# last screen it drew is the door's screen dump, cell for cell.
kill -TERM "$door1"
wait_gone "$door1" || fail "the door did not end on SIGTERM"
wait_pane 'the door on node 1 has ended (exit code 143)' || fail "the console did not say the door ended"
[ -e "$WORK/sock/node1.sock" ] && fail "the socket is left after the door's end"
capture -S -100 >"$WORK/after.txt"
line=$(grep -nF 'vantorel-console: the door on node 1 has ended' "$WORK/after.txt" | tail -n 1 | cut -d: -f1)
sed -n "$((line - 25)),$((line - 1))p" "$WORK/after.txt" | sed 's/ *$//' >"$WORK/shown.txt"
sed -n '2,26p' "$WORK/node1/screen.txt" | sed 's/ *$//' >"$WORK/dump.txt"
diff "$WORK/shown.txt" "$WORK/dump.txt" >&2 || fail "the console's screen is not the door's screen dump"
# The paging screen: the frame and the status bar's second line as the dump
# has them (the status field and the chat below it changed since).
for row in 2 3 4 5 6 7 8 9 11; do
  [ "$(sed -n "${row}p" "$WORK/paging.txt" | sed 's/ *$//')" = "$(sed -n "${row}p" "$WORK/dump.txt")" ] ||
    fail "paging screen row $row: '$(sed -n "${row}p" "$WORK/paging.txt")' vs '$(sed -n "${row}p" "$WORK/dump.txt")'"
done

# Two nodes in the watch list; node 2 pages, and so does node 3 after it.
start_node 2
start_node 3
run_in_pane "$CONSOLE --watch $WORK/sock"
wait_pane 'Caller 3' || fail "node 3 not in the watch list"
wait_pane 'PAGING: Need help 2' 60 || fail "node 2's page is not shown"
wait_pane 'Caller 2' || fail "node 2 not in the watch list"
# The paging line stands out: blinking, on red.
capture -e | grep -F 'PAGING: Need help 2' | grep -q $'\033\\[[0-9;]*5[;m]' ||
  fail "the paging line does not stand out: $(capture -e | grep -F 'PAGING')"
# Node 2 is the first line: Enter attaches to it, F1 answers.
tm send-keys -t view Enter
wait_pane 'Ctrl-] then q: back to the list' || fail "Enter did not attach"
wait_pane 'Reason:] [Need help 2' || fail "node 2's screen not shown"
tm send-keys -t view F1
wait_pane 'This is Sysop, How can I help you?' || fail "F1 from the watch list's attach did not answer"
wait_for_text "$WORK/node2/sent.bin" 'This is Sysop' 30 || fail "the chat did not open for node 2's caller"
tm send-keys -t view C-]
tm send-keys -t view q
wait_pane 'in chat' || fail "back in the list node 2 is not in chat"
# A node that goes away leaves the list.
kill -TERM "$door3"
wait_gone "$door3" || fail "node 3 did not end"
for i in $(seq 1 100); do capture | grep -qF 'Caller 3' || break; sleep 0.1; done
capture | grep -qF 'Caller 3' && fail "node 3 is still listed after its end"
tm send-keys -t view q
kill -TERM "$door2"
wait_gone "$door2" || fail "node 2 did not end"
[ -n "$(ls -A "$WORK/sock")" ] && fail "sockets left: $(ls -A "$WORK/sock")"
echo "console_tmux: ok"
