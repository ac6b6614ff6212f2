# Sourced by door_lib.bash and link_lib.bash: waits on a condition, never on
# a fixed delay alone.

# wait_until SECONDS COMMAND...: true as soon as COMMAND is, false when it is
# not within SECONDS.
wait_until() {
  local limit=$1
  shift
  local i
  for ((i = 0; i < limit * 20; i++)); do
    "$@" && return 0
    sleep 0.05
  done
  "$@"
}

# ended PID: the process is gone (or was never ours to signal).
ended() { ! kill -0 "$1" 2>/dev/null; }
