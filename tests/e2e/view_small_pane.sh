#!/usr/bin/env bash
# The door's local view in a terminal smaller than its screen (a tmux pane of
# 80x12, later 60x12), on the real clock: the sysop answers a page and chats,
# typing in the pane. The rows in sight follow the cursor down the screen, so
# the line being typed is always on the pane, with the cursor on it; the
# note about the size is on the pane's last line, never on the cursor's, and
# says which rows (and columns) are shown; when the pane narrows, the
# columns in sight follow the cursor too, and come back to the left at a new
# line.
set -Eeuo pipefail
trap 'echo "view_small_pane: command failed at line $LINENO" >&2' ERR

here=$(cd "$(dirname "$0")" && pwd)
source_dir=${VANTOREL_SOURCE:-$(cd "$here/../.." && pwd)}
bin=${VANTOREL_BIN:-$source_dir/build/bin}
[ -x "$bin/vantorel-fossil" ] || { echo "FAIL: $bin/vantorel-fossil is not built" >&2; exit 1; }
command -v tmux >/dev/null || { echo "FAIL: tmux is not installed" >&2; exit 1; }

pane=small
source "$here/pane_lib.bash"

cursor() { tm display -p -t small '#{cursor_x} #{cursor_y}'; }
# The pane's line N (0-based), without blanks at its end.
line() { capture | sed -n "$(($1 + 1))p" | sed -E 's/ +$//'; }

# Waits until the cursor's line of the pane ends with TEXT and the cursor
# stands right after it.
wait_typed() {
  local text=$1 i x y
  for i in $(seq 600); do
    read -r x y < <(cursor)
    case "$(line "$y")" in
      *"$text") [ "$x" -eq "$(line "$y" | wc -L)" ] && return 0 ;;
    esac
    sleep 0.1
  done
  return 1
}

# The checks of every moment while the chat is typed: the cursor's line is
# not the note's (the pane's last line), and the note says what is shown.
check_note() {  # check_note WHAT EXPECTED-NOTE
  local x y rows
  read -r x y < <(cursor)
  rows=$(tm display -p -t small '#{pane_height}')
  [ "$y" -lt $((rows - 1)) ] || fail "$1: the cursor is on the note's line ($y of $rows)"
  [ "$(line $((rows - 1)))" = "$2" ] || fail "$1: the last line is '$(line $((rows - 1)))', not '$2'"
}

scripts=$source_dir/scripts
"$scripts/make-sample-bbs" "$work/bbs" --pager-tones off >/dev/null
# The sysop answers while the blocks run; the rest is typed in the pane.
printf 'Need help<Enter><wait:1.5><F1>' >"$work/keys.txt"

start_shell "$work" tmux-256color 80x12
wait_for '$' || { echo "FAIL: no shell in the pane" >&2; exit 1; }
tm send-keys -t small -l "cd $work/bbs/BBS/PAGER && VANTOREL_DRIVE_C=$work/bbs SYSTEM='C:\\BBS\\' VANTOREL_KEYS=$work/keys.txt VANTOREL_SCREEN=$work/dump $bin/vantorel-fossil 1; echo \"rc=\$?\" > $work/rc; cd $work"
tm send-keys -t small Enter

# The chat's greeting is below the pane's twelve lines on the screen.
if ! wait_for "This is Sysop, How can I help you?"; then
  fail "the chat's greeting never came into sight"
  capture >&2
fi
for i in $(seq 14); do
  tm send-keys -t small -l "line $i"
  tm send-keys -t small Enter
  wait_for "line $i" || fail "the chat's line $i never came into sight"
done
tm send-keys -t small -l "still typing"
wait_typed "still typing" || { fail "the line being typed is not the cursor's"; capture >&2; }
check_note "80x12" "Rows 15-25 of 25 shown: the terminal, 80x12, is smaller than the screen"
# The rows in sight are the screen's last eleven: the chat's lines in order.
for i in $(seq 0 9); do
  [ "$(line "$i")" = "line $((i + 5))" ] || fail "80x12: pane line $i is '$(line "$i")', not 'line $((i + 5))'"
done

# Narrower than the screen: the columns follow the cursor past the 60th.
tm resize-window -t small -x 60 -y 12
wait_for "Rows 15-25 of 25, columns 1-60 of 80 shown" || fail "60x12: no note after the resize"
tm send-keys -t small -l " and on to the far end of the row, past the sixtieth column"
wait_typed "past the sixtieth column" || { fail "60x12: the line being typed is not in sight"; capture >&2; }
check_note "60x12" "Rows 15-25 of 25, columns 13-72 of 80 shown"
tm send-keys -t small Enter
tm send-keys -t small -l "next"
wait_typed "next" || { fail "60x12: a new line is not in sight"; capture >&2; }
[ "$(line 9)" = "still typing and on to the far end of the row, past the sixt" ] ||
  fail "60x12: the columns did not come back to the left: '$(line 9)'"
check_note "60x12, a new line" "Rows 15-25 of 25, columns 1-60 of 80 shown"

# Esc ends the chat and the door.
tm send-keys -t small Escape
wait_for_prompt_back || fail "the door did not end"
[ "$(cat "$work/rc" 2>/dev/null)" = rc=0 ] || fail "the door's exit: $(cat "$work/rc" 2>/dev/null)"
grep -qF "still typing and on to the far end of the row, past the sixtieth column" "$work/dump" ||
  fail "the screen file lacks the chat's line"

end_checks
