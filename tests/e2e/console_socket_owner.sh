#!/usr/bin/env bash
# A door ended by a signal while it waits for its tcp-listen caller removes
# its own console socket only: when its path has been taken over meanwhile
# (by a regular file, a symbolic link, another running door's live socket),
# what is there now stays as it is.
source "$(dirname "$0")/link_lib.bash"

sock=$WORK/node1.sock
answers() {
  python3 -c 'import socket,sys; s=socket.socket(socket.AF_UNIX); s.connect(sys.argv[1])' "$1" 2>/dev/null
}

# The door that waits for its caller on tcp-listen, its console on $sock:
# its process in $door.
start_listening_door() {
  local port
  port=$(free_port)
  start_console_door "$sock" "tcp-listen:127.0.0.1:$port" door
  wait_until 20 test -S "$sock" || fail "no console socket: $(cat "$WORK/door.err")"
  wait_listening "$port" || fail "the door does not listen for its caller"
}

for taker in file symlink door; do
  start_listening_door
  rm -f "$sock"
  case $taker in
    file) echo keep >"$sock" ;;
    symlink)
      echo target >"$WORK/target"
      ln -s "$WORK/target" "$sock"
      ;;
    door)
      # Another node's door that found the path free: its socket, live.
      mkdir -p "$WORK/other"
      "$SOURCE/scripts/make-sample-bbs" "$WORK/other/bbs" --local off --com 1 >/dev/null
      printf '<wait:900>' >"$WORK/other.txt"
      (cd "$WORK/other/bbs/BBS/PAGER" && VANTOREL_DRIVE_C=$WORK/other/bbs VANTOREL_COM1=script:$WORK/other.txt \
        VANTOREL_TRACE=$WORK/other.trace exec "$DOOR" 1 >"$WORK/other.out" 2>"$WORK/other.err") &
      other=$!
      STARTED+=("$other")
      wait_until 20 answers "$sock" || fail "the other door does not serve its console: $(cat "$WORK/other.err")"
      ;;
  esac
  kill -TERM "$door"
  wait_until 20 ended "$door" || fail "$taker: the door did not end on SIGTERM"
  case $taker in
    file) [ -f "$sock" ] && [ "$(cat "$sock")" = keep ] || fail "the file at the path was removed or changed" ;;
    symlink)
      [ -L "$sock" ] || fail "the symbolic link at the path was removed"
      [ "$(cat "$WORK/target")" = target ] || fail "the link's target changed"
      ;;
    door)
      answers "$sock" || fail "the other door's live socket was removed"
      kill -TERM "$other"
      wait_until 20 ended "$other" || fail "the other door did not end"
      [ -e "$sock" ] && fail "the other door left its own socket"
      ;;
  esac
  rm -f "$sock" "$WORK/target"
done
echo "console_socket_owner: ok"
