#!/usr/bin/env bash
# The detect option of a link. On the virtual clock with a scripted caller
# whose terminal answers in pieces between the keys it types: the trace says
# what was found and when, the door sees the keys without the answers (and
# the caller's DEL as Backspace), out= holds exactly what the door sent, and
# what the caller is sent after the questions is that set for the terminal;
# a terminal that never answers changes nothing and the door starts 0.7
# seconds later, the same every run; the keys typed meanwhile reach the
# door, also through the UART build. On the real clock, a real telnet client
# in a real terminal (tmux: UTF-8, no home on a clear) is found out at once,
# sees the first page where the door drew it, and its Backspace key erases.
source "$(dirname "$0")/link_lib.bash"

QUESTIONS=$'\e7\r\xc3\xa9\e[6n\e[2J\e[6n\e8'

run_door() {  # run_door NAME SCRIPT OPTIONS: a fresh node, the door on that script
  rm -rf "$WORK/bbs"
  make_node --status-bar off
  printf '%s' "$2" >"$WORK/$1.txt"
  door_env "script:$WORK/$1.txt,out=$WORK/$1.sent$3"
  export VANTOREL_CLOCK=virtual VANTOREL_SCREEN=$WORK/$1.screen
  (cd "$NODE_DIR" && timeout 60 "$DOOR" 1 >"$WORK/$1.out" 2>"$WORK/$1.err") ||
    fail "$1: exit code $?: $(cat "$WORK/$1.err")"
  cp "$WORK/trace.txt" "$WORK/$1.trace"
}

# The reason field of the screen dump's row 4 (the dump's line 5), trimmed.
reason_of() { sed -n 5p "$WORK/$1.screen" | sed 's/^| \[Reason:\] \[\(.*\)\] |.*$/\1/; s/ *$//'; }

# An xterm-class terminal: UTF-8 in one cell, the clear leaves the cursor.
# Its answers come in pieces, 0.1 and 0.3 seconds late, between the keys,
# one of them DEL.
run_door xterm 'Nex<27>[9;<wait:0.1>2R<127>ed<wait:0.2> he<27>[9;2Rlp<Enter><wait:20>q<Enter>' ,detect
# The same keys without answers and without questions, DEL as Backspace.
run_door plain 'Nex<127>ed help<Enter><wait:20>q<Enter>' ,del=bs
grep -qx '0.300 COM1 caller utf8 home, answered in 0.300 s' "$WORK/xterm.trace" ||
  fail "xterm: the trace: $(cat "$WORK/xterm.trace")"
[ "$(reason_of xterm)" = "Need help" ] || fail "xterm: the reason is '$(reason_of xterm)'"
cmp -s "$WORK/xterm.sent" "$WORK/plain.sent" || fail "xterm: out= is not what the door sent"
grep -v ' caller ' "$WORK/xterm.trace" | sed -n '1,3p' | cmp -s - <(sed -n '1,3p' "$WORK/plain.trace") ||
  fail "xterm: the trace's start differs"

# The UART build too: its port opening drops what the chip holds, and the
# keys typed during the questions come after the door's first byte.
DOOR=$BIN/vantorel-uart run_door uart 'Nex<27>[9;<wait:0.1>2R<127>ed<wait:0.2> he<27>[9;2Rlp<Enter><wait:20>q<Enter>' ,detect
[ "$(reason_of uart)" = "Need help" ] || fail "uart: the reason is '$(reason_of uart)'"
grep -qx '0.300 COM1 caller utf8 home, answered in 0.300 s' "$WORK/uart.trace" ||
  fail "uart: the trace: $(cat "$WORK/uart.trace")"

# A CP437 terminal that homes answers at once: nothing changes, the door's
# bytes are as without the option.
run_door cp437 '<27>[1;3R<27>[1;1RNex<127>ed help<Enter><wait:20>q<Enter>' ,detect
grep -qx '0.000 COM1 caller cp437, answered in 0.000 s' "$WORK/cp437.trace" ||
  fail "cp437: the trace: $(cat "$WORK/cp437.trace")"
cmp -s "$WORK/cp437.trace" <(sed '3a 0.000 COM1 caller cp437, answered in 0.000 s' "$WORK/plain.trace") ||
  fail "cp437: the trace is not the plain run's with the line added"
cmp -s "$WORK/cp437.screen" "$WORK/plain.screen" || fail "cp437: another screen"

# A terminal that never answers: the door starts 0.7 emulated seconds later,
# the same way on every run, and nothing changes.
run_door silent 'Nex<127>ed help<Enter><wait:20>q<Enter>' ,detect
grep -qx '0.700 COM1 caller cp437, no answer in 0.700 s' "$WORK/silent.trace" ||
  fail "silent: the trace: $(cat "$WORK/silent.trace")"
cmp -s "$WORK/silent.sent" "$WORK/plain.sent" || fail "silent: out= is not what the door sent"
[ "$(reason_of silent)" = "Need help" ] || fail "silent: the reason is '$(reason_of silent)'"
cp "$WORK/silent.trace" "$WORK/silent.first"
run_door silent 'Nex<127>ed help<Enter><wait:20>q<Enter>' ,detect
cmp -s "$WORK/silent.trace" "$WORK/silent.first" || fail "silent: another trace on the second run"

# Without detect, del=bs or utf8 the caller's DEL is the door's glyph.
run_door glyph 'Nex<127>ed help<Enter><wait:20>q<Enter>' ''
[ "$(reason_of glyph)" = "Nex⌂ed help" ] || fail "glyph: the reason is '$(reason_of glyph)'"

# A real telnet client in a real terminal, on the real clock.
if command -v tmux >/dev/null && command -v telnet >/dev/null; then
  unset VANTOREL_CLOCK VANTOREL_SCREEN
  rm -rf "$WORK/bbs"
  make_node --status-bar off
  start_listening "tcp-listen:127.0.0.1:{port},telnet,detect" || fail "the door does not listen"
  tmux_socket=vantorel-detect-$$
  tmx() { tmux -L "$tmux_socket" -f /dev/null "$@"; }
  trap 'tmx kill-server >/dev/null 2>&1 || true; cleanup' EXIT
  tmx -u new-session -d -x 80 -y 25 -s caller "env LANG=C.UTF-8 TERM=tmux-256color telnet 127.0.0.1 $port"
  pane_shows() {  # pane_shows ROW TEXT: at most 60 seconds
    local i
    for i in $(seq 600); do
      tmx capture-pane -p -t caller | sed -n "$1p" | grep -qF -- "$2" && return 0
      sleep 0.1
    done
    return 1
  }
  # The first page on the rows the door drew it, though telnet's own lines
  # were on the screen and tmux does not home on a clear.
  pane_shows 1 ".-------" || fail "telnet: the frame is not on row 1: $(tmx capture-pane -p -t caller)"
  pane_shows 8 "STATUS:[WAiTiNG FOR iNPUT" || fail "telnet: no status on row 8: $(tmx capture-pane -p -t caller)"
  wait_for_text "$WORK/trace.txt" "COM1 caller utf8 home, answered in" ||
    fail "telnet: the trace: $(cat "$WORK/trace.txt")"
  # tmux's Backspace key sends DEL.
  tmx send-keys -t caller N e x BSpace e d Space h e l p
  pane_shows 4 "[Reason:] [Need help " || fail "telnet: the reason: $(tmx capture-pane -p -t caller)"
  tmx kill-server >/dev/null 2>&1 || true
  wait "$DOOR_PID" 2>/dev/null || true
fi

echo "link_detect: ok"
