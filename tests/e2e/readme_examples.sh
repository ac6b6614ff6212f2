#!/usr/bin/env bash
# The README as a sysop follows it: its marked examples (a fenced block after
# a "readme-example: NAME" comment) run as they stand, from the source
# directory, and give what the README says; and scripts/try with the
# README's macros in a real terminal (a tmux pane): F1 answers while the
# blocks run, Shift-F1 sends macro 1 in the chat, ESC ends it, and the last
# screen stays in the terminal.
set -Eeuo pipefail
trap 'echo "readme_examples: command failed at line $LINENO" >&2' ERR

here=$(cd "$(dirname "$0")" && pwd)
source_dir=${VANTOREL_SOURCE:-$(cd "$here/../.." && pwd)}
bin=${VANTOREL_BIN:-$source_dir/build/bin}
[ -x "$bin/vantorel-fossil" ] || { echo "FAIL: $bin/vantorel-fossil is not built" >&2; exit 1; }
readme=$source_dir/README.md

pane=readme
source "$here/pane_lib.bash"

# A source directory of its own for the examples, so that what they make
# stays out of the real one: the scripts, and build/ standing for the build
# under test.
tree=$work/source
mkdir -p "$tree"
ln -s "$source_dir/scripts" "$tree/scripts"
ln -s "$(dirname "$bin")" "$tree/build"

# The marked example NAME's commands.
example() {
  awk -v name="$1" '
    $0 == "<!-- readme-example: " name " -->" { marked = 1; next }
    marked && /^```/ { if (inside) exit; inside = 1; next }
    inside { print }
  ' "$readme"
}

run_example() {
  local name=$1
  example "$name" > "$work/$name.sh"
  [ -s "$work/$name.sh" ] || { fail "$name: no such example in the README"; return 1; }
  local code=0
  (cd "$tree" && bash -e "$work/$name.sh") >"$work/$name.out" 2>&1 || code=$?
  [ "$code" -eq 0 ] || { fail "$name: exit code $code: $(cat "$work/$name.out")"; return 1; }
}

sent() { cat "$tree/sample-caller/sent.bin"; }
record_byte() {  # record_byte RECORD OFFSET
  od -An -tu1 -j$((1453 * ($1 - 1) + $2)) -N1 "$tree/sample-caller/BBS/PAGER/KVDOOR.1" | tr -d ' '
}

if run_example scripted-caller; then
  sent | grep -qaF "SYSOP iS UNAVAiLABLE FOR CHAT" || fail "scripted-caller: the caller was not told"
  sent | grep -qaF "Need help" || fail "scripted-caller: the reason was not echoed"
  [ "$(sent | tr -cd '\333' | wc -c)" -eq 34 ] || fail "scripted-caller: not 34 blocks"
  trace=$tree/sample-caller/trace.txt
  grep -q ' COM1 line 9600 8N1$' "$trace" || fail "scripted-caller: no line setting in the trace"
  grep -q ' COM1 carrier 1$' "$trace" || fail "scripted-caller: no carrier in the trace"
  grep -q ' exit 0$' "$trace" || fail "scripted-caller: no exit 0 in the trace"
  grep -q '^screen 25 rows' "$tree/sample-caller/screen.txt" || fail "scripted-caller: no screen file"
  [ "$(wc -c <"$tree/sample-caller/BBS/PAGER/KVDOOR.1")" -eq $((2 * 1453)) ] ||
    fail "scripted-caller: KVDOOR.1 did not get one more record"
  [ "$(record_byte 2 760)" = 1 ] || fail "scripted-caller: the new record has no PagePending"
fi

if run_example sysop-keys; then
  sent | grep -qaF "PAGiNG SYSOP HAS BEEN ABORTED" || fail "sysop-keys: F1 did not stop the paging"
  sent | grep -qaF "How can I help you?" || fail "sysop-keys: no chat"
  sent | grep -qaF "Hello, this is the sysop." || fail "sysop-keys: macro 1 was not sent"
  sent | grep -qaF "Ending Chat." || fail "sysop-keys: the chat did not end"
  sent | grep -qaF "UNAVAiLABLE" && fail "sysop-keys: the page was not answered"
fi

# scripts/try with the README's macros, in a terminal.
command -v tmux >/dev/null || { echo "FAIL: tmux is not installed" >&2; exit 1; }
try_line=$(grep -m1 '^scripts/try --pager-tones off --macro 1=' "$readme" || true)
[ -n "$try_line" ] || fail "the README has no scripts/try line with macros"
# Waits until the pane shows the text; a check that fails when it does not.
shows() {
  wait_for "$1" || { fail "try: '$1' did not appear: $(capture)"; return 1; }
}
start_shell "$tree"
if shows '$' && [ -n "$try_line" ]; then
  tm send-keys -t readme -l "$try_line"
  tm send-keys -t readme Enter
  shows "Press Enter to start" && tm send-keys -t readme Enter
  shows "WAiTiNG FOR iNPUT" && tm send-keys -t readme -l "Need help" && tm send-keys -t readme Enter
  shows "█" && tm send-keys -t readme F1
  shows "How can I help you?" && tm send-keys -t readme S-F1
  shows "Hello, this is the sysop." && tm send-keys -t readme Escape
  wait_for_prompt_back || true
  capture | sed '/^$/d' | tail -n 1 | grep -q '^\$' || fail "try: the door did not end: $(capture)"
  capture | grep -qF "Ending Chat." || fail "try: the last screen did not stay: $(capture)"
  [ -f "$tree/sample/BBS/PAGER/KVDOOR.1" ] || fail "try: no sample BBS in ./sample"
fi

end_checks
