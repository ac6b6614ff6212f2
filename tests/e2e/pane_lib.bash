# Shared by the end-to-end scripts that run the programs in a real terminal
# (a tmux pane of 80x25 on a tmux server of the script's own): a work
# directory, the tmux servers and the processes a script starts removed at
# the end, a count of failed checks, and waits on what the pane shows (never
# on fixed delays alone). The script sets `pane`, the tmux session's name,
# before it sources this file.
export LANG=C.UTF-8 LC_ALL=C.UTF-8
work=$(mktemp -d)
socket=
sockets=()
started=()  # processes to stop at the end
tm() { tmux -L "$socket" -f /dev/null "$@"; }
cleanup() {
  local pid s
  for pid in ${started[@]+"${started[@]}"}; do kill "$pid" 2>/dev/null || true; done
  for s in ${sockets[@]+"${sockets[@]}"}; do tmux -L "$s" kill-server >/dev/null 2>&1 || true; done
  rm -rf "$work" 2>/dev/null || { sleep 0.5; rm -rf "$work" || true; }
}
trap cleanup EXIT

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# Starts a tmux server of its own with the pane in DIR: a shell with nothing
# of the user's environment but PATH, its prompt "$ ", for the terminal type
# TERM (tmux-256color when not given), COLUMNS x ROWS (80x25 when not given).
start_shell() {  # start_shell DIR [TERM [COLUMNSxROWS]]
  socket=vantorel-$pane-$$-${#sockets[@]}
  sockets+=("$socket")
  local size=${3:-80x25}
  tm -u new-session -d -x "${size%x*}" -y "${size#*x}" -s "$pane" -c "$1" \
    "env -i PATH='$PATH' HOME='$work' HISTFILE= TERM=${2:-tmux-256color} LANG=C.UTF-8 PS1='\$ ' bash --norc --noprofile"
}

capture() { tm capture-pane -p -t "$pane" "$@"; }

# Waits (at most 60 seconds: the sanitizer build on a loaded machine is slow)
# until the pane shows the text (a fixed string).
wait_for() {
  local i
  for i in $(seq 600); do
    capture | grep -qF -- "$1" && return 0
    sleep 0.1
  done
  return 1
}

# Whether the program in the pane has ended: the terminal's own screen is
# back and the last line that is not empty starts with the shell's prompt.
prompt_is_back() {
  [ "$(tm display -p -t "$pane" '#{alternate_on}')" = 0 ] &&
    capture | sed '/^$/d' | tail -n 1 | grep -q '^\$'
}

# Waits (at most 60 seconds) until prompt_is_back.
wait_for_prompt_back() {
  local i
  for i in $(seq 600); do
    prompt_is_back && return 0
    sleep 0.1
  done
  return 1
}

# The script's last line: how many checks failed (exit code 1), or that all
# passed.
end_checks() {
  if [ "$failures" -ne 0 ]; then
    echo "$failures check(s) failed" >&2
    exit 1
  fi
  echo "$(basename "$0" .sh): all checks passed"
}
