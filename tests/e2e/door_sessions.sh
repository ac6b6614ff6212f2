#!/usr/bin/env bash
# vantorel-door from each kind of drop file, with the caller on a socket the
# BBS hands over (DOOR32.SYS, as a descriptor) and on standard input and
# output, gives the session that the same records give vantorel-fossil run
# directly: the same bytes to the caller, the same screen (the status bar
# with the drop file's caller, security and time left), the same trace and
# the same records left behind. The page nobody answers is in pages.log.
# The launcher asks the caller's terminal first (its default, detect); the
# caller here is a CP437 terminal that homes, whose answers come between its
# keys: after the questions the caller gets exactly the bytes of the direct
# run, the door sees exactly the keys, and the trace has one line more.
source "$(dirname "$0")/door_lib.bash"

QUESTIONS=$'\e7\r\xc3\xa9\e[6n\e[2J\e[6n\e8'
# A CP437 terminal's answers: the two bytes of the UTF-8 sequence were two
# cells, and the clear homed.
ANSWER1=$'\e[1;3R' ANSWER2=$'\e[1;1R'

IAC=$'\xff'
# The caller types the reason, with telnet commands between the keys and a
# doubled 255 that is one 255 of the door's, then Q at the page-again prompt.
printf 'Ne\xff\xf1ed \xff\xffhelp\r\xff\xfa\x1f\x00\x50\x00\x18\xff\xf0q\r' >"$WORK/keys.bin"
printf 'Ne\xff\xf1%sed \xff\xffhelp%s\r\xff\xfa\x1f\x00\x50\x00\x18\xff\xf0q\r' "$ANSWER1" "$ANSWER2" >"$WORK/keys-answers.bin"
printf 'Need help\rq\r' >"$WORK/plain-keys.bin"
printf '%sNeed%s help\rq\r' "$ANSWER1" "$ANSWER2" >"$WORK/plain-keys-answers.bin"

# session NAME MODE KEYS NODE COM DIRECT_LINK DROPFILE [LAUNCHER OPTION...] -- DOOR FIELD...
# The launcher's caller types KEYS with the terminal's answers between them
# (the file KEYS with -answers before .bin).
session() {
  local name=$1 mode=$2 keys=$3 node=$4 com=$5 direct_link=$6 drop=$7
  shift 7
  local options=()
  while [ "$1" != "--" ]; do options+=("$1"); shift; done
  shift
  local out=$WORK/$name
  mkdir -p "$out/launch" "$out/direct"

  local code=0
  VANTOREL_SCREEN=$out/launch/screen.txt VANTOREL_TRACE=$out/launch/trace.txt \
    $PEER "$mode" "${keys%.bin}-answers.bin" "$out/launch/received.bin" -- \
    "$LAUNCHER" --state "$out/state" --config "$WORK/vantorel.toml" ${options[@]+"${options[@]}"} "$drop" \
    2>"$out/launch/stderr.txt" || code=$?
  [ "$code" -eq 0 ] || fail "$name: launcher exit code $code: $(cat "$out/launch/stderr.txt")"
  [ ! -s "$out/launch/stderr.txt" ] || fail "$name: launcher said: $(cat "$out/launch/stderr.txt")"

  make_direct_tree "$out/direct/c" "$node" "$com" "$@"
  code=0
  (cd "$out/direct/c/BBS/PAGER" &&
    export "VANTOREL_COM$com=$direct_link" &&
    VANTOREL_DRIVE_C=$out/direct/c SYSTEM='C:\BBS\' VANTOREL_SCREEN=$out/direct/screen.txt VANTOREL_TRACE=$out/direct/trace.txt \
    $PEER "$mode" "$keys" "$out/direct/received.bin" -- "$BIN/vantorel-fossil" "$node") || code=$?
  [ "$code" -eq 0 ] || fail "$name: direct run exit code $code"

  [ -s "$out/direct/received.bin" ] || fail "$name: the caller got nothing"
  { printf '%s' "$QUESTIONS"; cat "$out/direct/received.bin"; } >"$out/direct/expected.bin"
  cmp "$out/launch/received.bin" "$out/direct/expected.bin" ||
    fail "$name: the caller got other bytes than the questions and the direct run's"
  cmp "$out/launch/screen.txt" "$out/direct/screen.txt" ||
    fail "$name: other screens: $(diff "$out/launch/screen.txt" "$out/direct/screen.txt" | head)"
  grep -qx "0.000 COM$com caller cp437, answered in 0.000 s" "$out/launch/trace.txt" ||
    fail "$name: what the questions found is not traced: $(cat "$out/launch/trace.txt")"
  grep -v " caller " "$out/launch/trace.txt" | cmp - "$out/direct/trace.txt" || fail "$name: other traces"
  local tree=$out/state/node$node/BBS
  cmp "$tree/CONFIG.$node" "$out/direct/c/BBS/CONFIG.$node" || fail "$name: other node configuration"
  cmp "$tree/PAGER/KVDOOR.$node" "$out/direct/c/BBS/PAGER/KVDOOR.$node" || fail "$name: other door records"
  # The pager added its record for the page nobody answered.
  [ "$(wc -c <"$tree/PAGER/KVDOOR.$node")" -eq $((2 * 1453)) ] || fail "$name: no record of the page"
  grep -q "SYSOP iS UNAVAiLABLE" "$out/direct/received.bin" || fail "$name: no unanswered page"
  SESSION_OUT=$out
}

# The status bar's first two rows, as the screen dump shows them.
status_bar() { sed -n 2,3p "$SESSION_OUT/launch/screen.txt"; }

# DOOR32.SYS with the BBS's socket handed over as descriptor 7: telnet that
# the BBS negotiated already.
printf '2\r\n7\r\n38400\r\nSomebbs 1.0\r\n12\r\nJane Doe\r\nJDoe\r\n100\r\n54\r\n1\r\n3\r\n' >"$WORK/door32.sys"
session door32_socket fd "$WORK/keys.bin" 3 1 fd:7,telnet=passive "$WORK/door32.sys" -- \
  UserName=JDoe 'SecondName=Jane Doe' SecurityLevel=100 SecondsLeft=3240 Graphics=ANS ConnectRate=38400
status_bar | grep -q '^JDoe  *SecLvl:\[100\] Left: 53 ' || fail "status bar: $(status_bar)"
status_bar | grep -q '^Jane Doe  ' || fail "status bar: $(status_bar)"
LC_ALL=C grep -Pq '^[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} node 3 JDoe\tunanswered\tNeed \xc2\xa0help$' "$SESSION_OUT/state/pages.log" ||
  fail "pages.log: $(cat "$SESSION_OUT/state/pages.log")"
[ "$(wc -l <"$SESSION_OUT/state/pages.log")" -eq 1 ] || fail "pages.log: $(cat "$SESSION_OUT/state/pages.log")"
# Telnet on the handed-over socket: nothing negotiated, the 255 the caller
# typed comes back doubled in the echo, and no command reached the door.
received=$SESSION_OUT/launch/received.bin
python3 - "$received" <<'PY' || fail "telnet handling of the socket"
import sys
data = open(sys.argv[1], "rb").read()
if b"Need \xff\xffhelp" not in data:
    sys.exit("echo of the reason not found with its 255 doubled")
rest = data.replace(b"\xff\xff", b"")
if b"\xff" in rest:
    sys.exit("a telnet command was sent at %d" % rest.index(b"\xff"))
PY

# The same drop file with the caller on standard input and output.
printf 'Need help\rq\r' >"$WORK/plain-keys.bin"
session door32_stdio stdio "$WORK/plain-keys.bin" 3 1 stdio "$WORK/door32.sys" --link stdio -- \
  UserName=JDoe 'SecondName=Jane Doe' SecurityLevel=100 SecondsLeft=3240 Graphics=ANS ConnectRate=38400

# DOOR.SYS (LF alone, no final line end, a UTF-8 name) on COM2 by stdio,
# node 5 by --node over the file's 4.
printf 'COM2:\n2400\n8\n4\n19200\nY\nY\nY\nY\nJ\xc3\xbcrgen M\xc3\xbcller\nSpringfield\n555-0100\n555-0199\nSECRETPW\n110\n1456\n03/14/88\n7560\n126\nNG\n23\nY\n1,2,3\n7\n01/01/99\n1\nY\n5\n9\n0\n999999' >"$WORK/DOOR.SYS"
session door_sys stdio "$WORK/plain-keys.bin" 5 2 stdio "$WORK/DOOR.SYS" --node 5 -- \
  'UserName=Jürgen Müller' SecondName=Springfield SecurityLevel=110 SecondsLeft=7560 Graphics=ASC \
  ConnectRate=2400 UploadCount=5 DownloadCount=9
status_bar | grep -q '^Jürgen Müller  *SecLvl:\[110\] Left: 125 ' || fail "status bar: $(status_bar)"
# The password and the phone numbers are nowhere in what the launcher wrote.
! grep -rqa -e SECRETPW -e 555-01 "$SESSION_OUT/state" || fail "DOOR.SYS secrets copied"

# DORINFO1.DEF (CR LF) by stdio: the node from the file's name.
printf 'Some Board\r\nDick\r\nDennison\r\nCOM1\r\n9600 BAUD,N,8,1\r\n0\r\nJose\r\nCanseco\r\nMiddletown NY\r\n1\r\n10\r\n60\r\n-1\r\n' >"$WORK/dorinfo1.def"
session dorinfo stdio "$WORK/plain-keys.bin" 1 1 stdio "$WORK/dorinfo1.def" -- \
  'UserName=Jose Canseco' 'SecondName=Middletown NY' SecurityLevel=10 SecondsLeft=3600 Graphics=ANS \
  ConnectRate=9600
status_bar | grep -q '^Jose Canseco  *SecLvl:\[10 \] Left: 59 ' || fail "status bar: $(status_bar)"

echo "door_sessions: ok"
