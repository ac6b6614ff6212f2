#!/usr/bin/env bash
# The run-time error line of the real program when the file it names comes
# from a record: a capture directory holding a terminal's title sequence
# (ESC ] 0 ; ... BEL) reaches standard error escaped, one line, while the
# local screen shows the message as the program wrote it.
source "$(dirname "$0")/link_lib.bash"

make_node --capture on
# CaptureDirectory of CONFIG.1: a length byte and up to 121 characters at 723.
python3 - "$WORK/bbs/BBS/CONFIG.1" <<'PY'
import sys
path = sys.argv[1]
config = bytearray(open(path, "rb").read())
directory = b"C:\\\x1b]0;owned\x07\\"
config[723] = len(directory)
config[724:724 + len(directory)] = directory
open(path, "wb").write(bytes(config))
PY
printf 'x' >"$WORK/caller.txt"
door_env "script:$WORK/caller.txt"
export VANTOREL_CLOCK=virtual VANTOREL_SCREEN=$WORK/screen.txt
code=0
(cd "$NODE_DIR" && timeout 60 "$DOOR" 1 >"$WORK/out.txt" 2>"$WORK/err.txt") || code=$?
[ "$code" -ne 0 ] || fail "the capture file in a missing directory did not fail"
[ "$(wc -l <"$WORK/err.txt")" -eq 1 ] || fail "not one line: $(od -c "$WORK/err.txt" | head)"
grep -q $'\e' "$WORK/err.txt" && fail "an ESC reached standard error"
grep -q $'\a' "$WORK/err.txt" && fail "a BEL reached standard error"
grep -qF 'C:\\x1B]0;owned\x07\KVCAP1.CAP.' "$WORK/err.txt" ||
  fail "not escaped as expected: $(cat "$WORK/err.txt")"
grep -q "^Runtime error $code at " "$WORK/err.txt" || fail "the line: $(cat "$WORK/err.txt")"
# The screen keeps the ESC (shown as its CP437 glyph); the BEL rang instead.
grep -qF 'C:\←]0;owned\KVCAP1.CAP.' "$WORK/screen.txt" ||
  fail "the screen's copy: $(grep 'Runtime error' "$WORK/screen.txt")"
echo "door_error_line: ok"
