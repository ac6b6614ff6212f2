#!/usr/bin/env bash
# The door runs in its node's directory, but the paths a sysop gives the
# launcher are where the sysop stands: a relative --console-dir, key script,
# trace, screen file and a link's script and out= file are found and made
# there, and the door's session runs as with absolute ones.
source "$(dirname "$0")/door_lib.bash"

mkdir -p "$WORK/here"
cd "$WORK/here"
printf '0\r\n0\r\n38400\r\nSomebbs 1.0\r\n12\r\nJane Doe\r\nJDoe\r\n100\r\n54\r\n1\r\n4\r\n' >local.sys
printf '2\r\n0\r\n38400\r\nSomebbs 1.0\r\n12\r\nJane Doe\r\nJDoe\r\n100\r\n54\r\n1\r\n5\r\n' >socket.sys
printf 'pager_tones = false\n' >vantorel.toml
printf 'Need help<Enter><wait:20>q<Enter>' >keys.txt
printf 'Need help<Enter><wait:20>q<Enter>' >caller.txt

code=0
VANTOREL_KEYS=keys.txt VANTOREL_CLOCK=virtual VANTOREL_TRACE=trace.txt VANTOREL_SCREEN=screen.txt \
  "$LAUNCHER" --state state --config vantorel.toml --console-dir consoles local.sys 2>err.txt || code=$?
[ "$code" -eq 0 ] || fail "a local session with relative paths: exit code $code: $(cat err.txt)"
[ -d consoles ] || fail "the console directory was not made where it was given"
grep -q "Vantorel \[v1.3\]" screen.txt || fail "no screen file where it was given"
grep -q "^20.000 exit 0$" trace.txt || fail "the trace where it was given: $(tail -2 trace.txt)"
grep -q "JDoe	unanswered	Need help$" state/pages.log || fail "the page was not logged: $(cat state/pages.log)"

# A scripted caller on a link of the sysop's, its files relative too.
code=0
VANTOREL_CLOCK=virtual "$LAUNCHER" --state state --config vantorel.toml \
  --link script:caller.txt,out=sent.bin socket.sys 2>err.txt || code=$?
[ "$code" -eq 0 ] || fail "a scripted caller with relative paths: exit code $code: $(cat err.txt)"
grep -q "SYSOP iS UNAVAiLABLE FOR CHAT" sent.bin || fail "the caller's bytes are not in sent.bin"
[ ! -e state/node5/BBS/PAGER/sent.bin ] || fail "out= was made in the door's directory"

echo "door_relative_paths: ok"
