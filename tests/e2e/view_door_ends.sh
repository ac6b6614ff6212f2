#!/usr/bin/env bash
# The door's own ends in a real terminal (a tmux pane of 80x25, the terminal
# view on it): after each start-up failure and after the pager's "sysop
# unavailable" end, what the local screen last showed stays on the terminal
# (its rows from the first to the last that is not blank, as the screen file
# has them, in their colours), the message is one line on standard error, and
# the exit code is 0. And scripts/try --telnet says that it waits for its
# caller until the caller comes.
set -Eeuo pipefail
trap 'echo "view_door_ends: command failed at line $LINENO" >&2' ERR

here=$(cd "$(dirname "$0")" && pwd)
source_dir=${VANTOREL_SOURCE:-$(cd "$here/../.." && pwd)}
bin=${VANTOREL_BIN:-$source_dir/build/bin}
for program in vantorel-fossil vantorel-uart; do
  [ -x "$bin/$program" ] || { echo "FAIL: $bin/$program is not built" >&2; exit 1; }
done
command -v tmux >/dev/null || { echo "FAIL: tmux is not installed" >&2; exit 1; }

pane=ends
source "$here/pane_lib.bash"

# Waits until a command line sent to the pane has run: it ends by touching
# $work/done.
run_in_pane() {
  rm -f "$work/done"
  tm send-keys -t ends -l "$1; : > $work/done"
  tm send-keys -t ends Enter
  local i
  for i in $(seq 600); do
    if [ -e "$work/done" ] && [ "$(tm display -p -t ends '#{alternate_on}')" = 0 ]; then
      return 0
    fi
    sleep 0.1
  done
  fail "the command did not end: $1"
  return 1
}

# The pane's lines after the door's start mark, without empty lines and
# blanks at their ends, the prompt left out.
left_on_terminal() {
  capture | sed '/^$/d' | sed -n '/^==door==$/,$p' | sed '1d;$d' | sed -E 's/( |\xc2\xa0)+$//'
}

# The screen file's rows the same way.
dumped_rows() {
  sed -n '2,26p' "$1" | sed -E 's/( |\xc2\xa0)+$//' | sed '/^$/d'
}

node() {  # node DIR [make-sample-bbs options]: a sample BBS for node 1
  local dir=$1
  shift
  rm -rf "$dir"
  "$source_dir/scripts/make-sample-bbs" "$dir" "$@" >/dev/null
}

# check NAME PROGRAM ARGS ENV EXPECTED_ERR...: run the door in the pane, then
# the checks. EXPECTED_ERR is the line on standard error ("" for none, "*"
# for a line checked by the caller).
check() {
  local name=$1 program=$2 args=$3 env=$4 expected_err=$5
  tm send-keys -t ends -l "clear"
  tm send-keys -t ends Enter
  rm -f "$work/err" "$work/rc" "$work/dump"
  run_in_pane "cd $work/bbs/BBS/PAGER && echo '=''=door=''=' && env VANTOREL_DRIVE_C=$work/bbs VANTOREL_SCREEN=$work/dump $env $bin/$program $args 2>$work/err; echo \$? > $work/rc; cd $work" || return
  [ "$(cat "$work/rc")" = 0 ] || fail "$name: exit code $(cat "$work/rc")"
  [ -s "$work/dump" ] || { fail "$name: no screen file"; return; }
  local left expected
  left=$(left_on_terminal)
  expected=$(dumped_rows "$work/dump")
  [ -n "$expected" ] || fail "$name: the screen file is blank"
  [ "$left" = "$expected" ] ||
    fail "$name: the last screen did not stay:"$'\n'"$left"$'\n'"--- expected:"$'\n'"$expected"
  if [ "$expected_err" = "*" ]; then
    :
  elif [ -n "$expected_err" ]; then
    [ "$(cat "$work/err")" = "$expected_err" ] && [ "$(wc -l <"$work/err")" -eq 1 ] ||
      fail "$name: standard error is '$(cat "$work/err")', not '$expected_err'"
  else
    [ ! -s "$work/err" ] || fail "$name: standard error is '$(cat "$work/err")'"
  fi
}

start_shell "$work"
wait_for '$' || { echo "FAIL: no shell in the pane" >&2; exit 1; }

sq='■'
sys="SYSTEM='C:\\BBS\\'"
node "$work/bbs"
check no-argument vantorel-fossil "" "$sys" "Usage  : DOORNAME <Node Number>"
check bad-node vantorel-fossil 256 "$sys" "$sq Invalid Node Number!"
check no-system vantorel-fossil 1 "SYSTEM=" \
  "$sq You Must have enviroment SYSTEM set to point to your bbs path! $sq Example: SET SYSTEM=C:\\BBS\\"
check no-config vantorel-fossil 7 "$sys" "$sq File Not Found: C:\\BBS\\CONFIG.7"
mv "$work/bbs/BBS/PAGER/KVDOOR.1" "$work/KVDOOR.1"
check no-door-file vantorel-uart 1 "$sys" "$sq File Not Found: C:\\BBS\\PAGER\\KVDOOR.1"
mv "$work/KVDOOR.1" "$work/bbs/BBS/PAGER/KVDOOR.1"
node "$work/bbs" --fossil-required 1
check no-fossil vantorel-fossil 1 "$sys VANTOREL_FOSSIL=absent" \
  "$sq ERROR: There is no Fossil Driver Resident in Memory."
# A caller on COM2, where the PC has no port.
node "$work/bbs" --local off --com 2
check port vantorel-uart 1 "$sys VANTOREL_CONSOLE=tty VANTOREL_COM1=script:/dev/null" "*"
grep -q "^$sq Failed to open port: [0-9]*\$" "$work/err" ||
  fail "port: standard error is '$(cat "$work/err")'"
# The pager's end: the frame stays, in its colours (the frame is blue).
node "$work/bbs" --chat-available off
check unavailable vantorel-fossil 1 "$sys VANTOREL_CLOCK=virtual" ""
left_on_terminal | grep -qF "SYSOP iS UNAVAiLABLE FOR CHAT" || fail "unavailable: the message did not stay"
capture -e | grep -qE $'\e\\[([0-9;]*;)?34m(\e\\[[0-9;]*m)*\\.---' ||
  fail "unavailable: the frame lost its colour"

# scripts/try --telnet: the note that it waits stays until the caller comes.
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
build_dir=$(dirname "$bin")
tm send-keys -t ends -l "clear; VANTOREL_BUILD_DIR=$build_dir VANTOREL_SAMPLE_DIR=$work/try $source_dir/scripts/try --telnet $port --pager-tones off"
tm send-keys -t ends Enter
if wait_for "Press Enter to start"; then
  tm send-keys -t ends Enter
  for i in $(seq 600); do
    ss -ltnH "sport = :$port" 2>/dev/null | grep -q LISTEN && break
    sleep 0.1
  done
  ss -ltnH "sport = :$port" 2>/dev/null | grep -q LISTEN || fail "try: nobody listens on $port"
  capture | grep -qF "Waiting for a caller" || fail "try: the terminal does not say that it waits: $(capture)"
  [ "$(tm display -p -t ends '#{alternate_on}')" = 0 ] || fail "try: the view took the terminal before the caller came"
  # The caller comes, sees the frame, and leaves.
  python3 - "$port" <<'PY' &
import socket, sys, time
s = socket.create_connection(("127.0.0.1", int(sys.argv[1])))
got = b""
deadline = time.time() + 60
while b"WAiTiNG FOR iNPUT" not in got and time.time() < deadline:
    s.settimeout(1)
    try:
        got += s.recv(65536)
    except socket.timeout:
        pass
time.sleep(0.2)
s.close()
PY
  started+=($!)
  wait_for "WAiTiNG FOR iNPUT" || fail "try: the frame did not come with the caller"
  wait_for_prompt_back || true
  capture | sed '/^$/d' | tail -n 1 | grep -q '^\$' || fail "try: the door did not end when the caller left"
  capture | grep -qF "WAiTiNG FOR iNPUT" || fail "try: the last screen did not stay after the caller left"
else
  fail "try: it did not start: $(capture)"
fi

end_checks
