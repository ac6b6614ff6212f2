#!/usr/bin/env bash
# A BBS that ends the door with a signal (SIGTERM, SIGHUP, SIGINT) gets an
# ordinary end of the program: exit code 128 + the signal's number, the trace's
# exit line, the screen dump, and the door file left as the BBS wrote it (the
# kit's own shutdown does not run).
source "$(dirname "$0")/link_lib.bash"

for signal in TERM HUP INT; do
  rm -rf "$WORK/bbs"
  make_node
  cp "$RECORD" "$WORK/record.before"
  : >"$WORK/caller.txt"  # a caller who types nothing: the door waits for the reason
  door_env "script:$WORK/caller.txt"
  export VANTOREL_SCREEN=$WORK/screen.txt
  rm -f "$WORK/trace.txt" "$WORK/screen.txt"
  (cd "$NODE_DIR" && exec "$DOOR" 1 >"$WORK/out.txt" 2>"$WORK/err.txt") &
  pid=$!
  STARTED+=("$pid")
  # The PC is on once its first trace lines are out; the frame follows at once.
  for i in $(seq 1 400); do
    grep -q 'COM1 carrier 1' "$WORK/trace.txt" 2>/dev/null && break
    sleep 0.01
  done
  sleep 0.5
  kill -s "$signal" "$pid"
  code=0
  wait "$pid" || code=$?
  number=$(kill -l "$signal")
  [ "$code" -eq $((128 + number)) ] || fail "SIG$signal: exit code $code: $(cat "$WORK/err.txt")"
  last=$(tail -n 1 "$WORK/trace.txt")
  [[ "$last" =~ ^[0-9]+\.[0-9]{3}\ exit\ $((128 + number))$ ]] || fail "SIG$signal: trace ends with '$last'"
  head -n 1 "$WORK/screen.txt" | grep -q '^screen 25 rows, cursor ' || fail "SIG$signal: no screen dump"
  grep -q 'Vantorel \[v1.3\]' "$WORK/screen.txt" || fail "SIG$signal: the screen dump misses the frame"
  cmp -s "$RECORD" "$WORK/record.before" || fail "SIG$signal: the door file was changed"
done
echo "all checks passed"
