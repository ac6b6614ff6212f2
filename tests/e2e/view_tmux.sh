#!/usr/bin/env bash
# The terminal view in a real terminal (a tmux pane of 80x25): every byte from
# 0 to 255 on the PC screen, stored in video memory or written through the
# door's raw and ANSI output, shows as its glyph and nothing else; the keys
# tmux sends arrive as PC keys; and once the program has ended (also by
# SIGTERM) the terminal is as it was before, with what the PC screen last
# showed left on it. Runs for two terminal types, one
# with 8 colours and one with 256.
set -Eeuo pipefail
trap 'echo "view_tmux: command failed at line $LINENO (called from ${BASH_LINENO[*]}: ${FUNCNAME[*]})" >&2' ERR

here=$(cd "$(dirname "$0")" && pwd)
bin=${VANTOREL_BIN:-$here/../../build/bin}
demo=$bin/view_demo
if [ ! -x "$demo" ]; then
  echo "FAIL: $demo is not built" >&2
  exit 1
fi
command -v tmux >/dev/null || { echo "FAIL: tmux is not installed" >&2; exit 1; }

# One tmux server per terminal type.
pane=view
source "$here/pane_lib.bash"

# The pane's mode flags that a program could leave changed.
pane_state() {
  tm display -p -t view \
    '#{cursor_flag} #{alternate_on} #{keypad_flag} #{keypad_cursor_flag} #{insert_flag} #{wrap_flag} #{origin_flag} #{mouse_any_flag} #{pane_in_mode}'
}

# Waits until the program has ended and the shell's prompt is back.
wait_for_prompt() {
  local i
  for i in $(seq 100); do
    if [ "$(tm display -p -t view '#{alternate_on}')" = 0 ] &&
       [ "$(capture | sed '/^$/d' | tail -n 1)" = '$' ]; then
      return 0
    fi
    sleep 0.1
  done
  return 1
}

# Runs a command line in the pane's shell and waits until it has run.
shell() {
  rm -f "$work/done"
  tm send-keys -t view -l "$1; : > done"
  tm send-keys -t view Enter
  local i
  for i in $(seq 100); do
    [ -e "$work/done" ] && break
    sleep 0.1
  done
  [ -e "$work/done" ] && wait_for_prompt || fail "the shell did not come back after: $1"
}

# An SGR sequence with parameter $1 somewhere in its list.
sgr_with() { printf '\033\\[([0-9]+;)*%s(;[0-9]+)*m' "$1"; }

# Starts the demo in the pane (the shell's screen cleared first) and records
# the terminal's state before it.
start_demo() {
  local mode=$1
  shell clear
  shell "stty -g > stty-before"
  state_before=$(pane_state)
  rm -f "$work/pid"
  # The program's process id is noted for the SIGTERM case.
  tm send-keys -t view -l "VANTOREL_SCREEN=dump-$mode sh -c 'echo \$\$ > pid; exec ./demo $mode'"
  tm send-keys -t view Enter
}

# After the demo: the same state, the same terminal modes, and the shell's
# screen back with the command line, then what the PC screen last showed (its
# rows from the first to the last that is not blank, as the screen file has
# them), then the prompt.
check_restored() {
  local what=$1 dump=$2
  wait_for_prompt || { fail "$what: the program did not end"; return; }
  local after
  # From the program's command line on (the lines of the set-up before it).
  after=$(capture | sed '/^$/d' | sed -n '/exec \.\/demo/,$p')
  case "$(printf '%s\n' "$after" | head -n 1)" in
    *"exec ./demo"*) ;;
    *) fail "$what: the shell's screen lost the command line: $after" ;;
  esac
  if [ -s "$dump" ]; then
    local left expected
    # Blanks at the end of a row (a blank glyph is a space or a no-break space).
    left=$(printf '%s\n' "$after" | sed '1d;$d' | sed -E 's/( |\xc2\xa0)+$//')
    expected=$(sed -n '2,26p' "$dump" | sed -E 's/( |\xc2\xa0)+$//' | sed '/^$/d')
    [ "$left" = "$expected" ] ||
      fail "$what: the last screen was not left on the shell's screen:"$'\n'"$left"$'\n'"--- expected:"$'\n'"$expected"
  else
    fail "$what: no screen file $dump"
  fi
  [ "$(pane_state)" = "$state_before" ] ||
    fail "$what: pane state '$(pane_state)' after, '$state_before' before"
  shell "stty -g > stty-after"
  cmp -s "$work/stty-before" "$work/stty-after" ||
    fail "$what: terminal modes changed: $(cat "$work/stty-before") -> $(cat "$work/stty-after")"
}

# The screen in the pane against the screen file the program wrote at its
# end: the same glyphs in every cell.
check_screen() {
  local mode=$1 shown=$2
  local expected=$work/expected-$mode
  [ -s "$work/dump-$mode" ] || { fail "$mode: no screen file"; return; }
  sed -n '2,26p' "$work/dump-$mode" | sed 's/ *$//' > "$expected"
  if ! diff <(sed 's/ *$//' "$shown") "$expected" > "$work/diff-$mode"; then
    fail "$mode: the pane does not show the PC screen:"
    cat "$work/diff-$mode" >&2
  fi
}

run_screen_modes() {
  local mode
  for mode in poke raw ansi; do
    start_demo "$mode"
    if ! wait_for '■'; then
      fail "$TERM_UNDER_TEST $mode: the glyphs did not appear"
      capture >&2
      tm send-keys -t view x
      wait_for_prompt || true
      continue
    fi
    [ "$(tm display -p -t view '#{alternate_on}')" = 1 ] ||
      fail "$TERM_UNDER_TEST $mode: not drawn on the alternate screen"
    capture > "$work/shown-$mode"
    capture -e > "$work/escapes-$mode"
    tm send-keys -t view x
    check_restored "$TERM_UNDER_TEST $mode" "$work/dump-$mode"
    check_screen "$mode" "$work/shown-$mode"
  done

  # The attributes of the poked rows: grey on black, yellow on blue, the
  # same blinking, bright white on red.
  local e=$work/escapes-poke
  sed -n 2p "$e" | grep -qE "$(sgr_with 44)" || fail "$TERM_UNDER_TEST: row 2 is not on blue"
  sed -n 4p "$e" | grep -qE "$(sgr_with 41)" || fail "$TERM_UNDER_TEST: row 4 is not on red"
  sed -n 3p "$e" | grep -qE "$(sgr_with 5)" || fail "$TERM_UNDER_TEST: row 3 does not blink"
  if sed -n '1p;2p;4p' "$e" | grep -qE "$(sgr_with 5)"; then
    fail "$TERM_UNDER_TEST: a row without the blink bit blinks"
  fi
}

run_keys() {
  start_demo keys
  wait_for_alternate
  tm send-keys -t view F1 F2 F3 F4 F5 F6 F7 F8 F9 F10 S-F1 S-F5 S-F10 C-F1 C-F10 M-F1 M-F10 \
    PPage NPage Up Down Left Right Home End IC DC M-x M-h M-a Escape BSpace Tab Enter C-a a
  tm send-keys -t view -l 'é'
  sleep 0.2
  tm send-keys -t view Escape  # a lone Esc, with nothing after it
  local expected="x3B x3C x3D x3E x3F x40 x41 x42 x43 x44 x54 x58 x5D x5E x67 x68 x71"
  expected+=" x49 x51 x48 x50 x4B x4D x47 x4F x52 x53 x2D x23 x1E 1B 08 09 0D 01 61 82 1B"
  local want=${expected// /} got="" i
  for i in $(seq 100); do
    got=$(capture | head -n 3 | tr -d ' \n')
    [ "$got" = "$want" ] && break
    sleep 0.1
  done
  [ "$got" = "$want" ] || fail "$TERM_UNDER_TEST keys: got '$got', want '$want'"
  tm send-keys -t view q
  check_restored "$TERM_UNDER_TEST keys" "$work/dump-keys"
}

wait_for_alternate() {
  local i
  for i in $(seq 100); do
    [ "$(tm display -p -t view '#{alternate_on}')" = 1 ] && return 0
    sleep 0.1
  done
  fail "$TERM_UNDER_TEST: the view did not start"
}

# SIGTERM while the screen is shown: the terminal is restored all the same,
# and what the screen showed stays on it.
run_sigterm() {
  start_demo poke
  wait_for '■' || fail "$TERM_UNDER_TEST sigterm: the glyphs did not appear"
  local demo_pid
  demo_pid=$(cat "$work/pid" 2>/dev/null || true)
  if [ -z "$demo_pid" ] || ! kill -0 "$demo_pid" 2>/dev/null; then
    fail "$TERM_UNDER_TEST sigterm: the program is not running"
    return
  fi
  kill -TERM "$demo_pid"
  # The end is an ordinary one: the terminal as before, the last screen on it.
  check_restored "$TERM_UNDER_TEST sigterm" "$work/dump-poke"
}

# VANTOREL_CONSOLE naming another terminal (a second tmux window, where
# nothing else reads): the screen is drawn there and its keys are read from
# there, the program's own terminal is left alone, and the other terminal is
# as before once the program has ended.
run_device() {
  tm new-window -d -t view:1 "exec sleep 100000"
  local other=view:1 tty
  tty=$(tm display -p -t "$other" '#{pane_tty}')
  local other_before
  other_before=$(tm display -p -t "$other" '#{cursor_flag} #{alternate_on} #{keypad_flag} #{wrap_flag}')
  stty -F "$tty" -g > "$work/device-stty-before"
  shell clear
  state_before=$(pane_state)
  tm send-keys -t view -l "VANTOREL_CONSOLE=$tty VANTOREL_SCREEN=dump-device ./demo poke"
  tm send-keys -t view Enter
  local i shown=no
  for i in $(seq 100); do
    if tm capture-pane -p -t "$other" | grep -qF '■'; then shown=yes; break; fi
    sleep 0.1
  done
  if [ "$shown" = yes ]; then
    tm capture-pane -p -t "$other" > "$work/shown-device"
    [ "$(tm display -p -t view '#{alternate_on}')" = 0 ] ||
      fail "$TERM_UNDER_TEST device: the program's own terminal was taken over"
    tm send-keys -t "$other" x
    wait_for_prompt || fail "$TERM_UNDER_TEST device: the key from the other terminal did not end it"
    check_screen device "$work/shown-device"
  else
    fail "$TERM_UNDER_TEST device: nothing drawn on $tty"
    tm send-keys -t "$other" x
    wait_for_prompt || true
  fi
  local other_after
  other_after=$(tm display -p -t "$other" '#{cursor_flag} #{alternate_on} #{keypad_flag} #{wrap_flag}')
  [ "$other_after" = "$other_before" ] ||
    fail "$TERM_UNDER_TEST device: its state '$other_after' after, '$other_before' before"
  stty -F "$tty" -g > "$work/device-stty-after"
  cmp -s "$work/device-stty-before" "$work/device-stty-after" ||
    fail "$TERM_UNDER_TEST device: its terminal modes changed"
  [ "$(pane_state)" = "$state_before" ] || fail "$TERM_UNDER_TEST device: own terminal changed"
  tm kill-window -t "$other"
}

ln -s "$demo" "$work/demo"
for TERM_UNDER_TEST in screen tmux-256color; do
  start_shell "$work" "$TERM_UNDER_TEST"
  wait_for_prompt || { fail "$TERM_UNDER_TEST: no shell in the pane"; continue; }
  run_screen_modes
  run_keys
  run_sigterm
  run_device
  tm kill-server >/dev/null 2>&1 || true
done

end_checks
