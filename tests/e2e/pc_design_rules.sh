#!/usr/bin/env bash
# The layering of the emulated PC, checked in its sources: the device models
# (platform/pc/) reach the host only through the interfaces the PC declares,
# never a host descriptor or a host service of their own; the host bindings
# (platform/host/) never know a register or call into the PC's interrupt
# services and ports; the attaching console (console/) knows the console
# protocol, never the emulated PC.
set -uo pipefail

here=$(cd "$(dirname "$0")" && pwd)
source_dir=${VANTOREL_SOURCE:-$(cd "$here/../.." && pwd)}
pc_dir=$source_dir/platform/pc
host_dir=$source_dir/platform/host
console_dir=$source_dir/console
[ -d "$pc_dir" ] && [ -d "$host_dir" ] || { echo "FAIL: no platform/ under $source_dir" >&2; exit 1; }
[ -d "$console_dir" ] || { echo "FAIL: no console/ under $source_dir" >&2; exit 1; }

failures=0
# offences DESCRIPTION PATTERN DIR: every line of DIR's sources matching the
# extended regular expression PATTERN, comments left out, is a failure.
offences() {
  local what=$1 pattern=$2 dir=$3 found
  found=$(grep -rnE --include='*.h' --include='*.cpp' "$pattern" "$dir" | grep -vE '^[^:]+:[0-9]+:[[:space:]]*//')
  if [ -n "$found" ]; then
    echo "FAIL: $what:" >&2
    printf '%s\n' "$found" >&2
    failures=$((failures + 1))
  fi
}

offences "a device model includes a host header" \
  '#include[[:space:]]*<(unistd|fcntl|poll|termios|dirent|signal|pthread|netdb|time)\.h>|#include[[:space:]]*<sys/|#include[[:space:]]*<(arpa|netinet)/|#include[[:space:]]*<(errno|sched|dlfcn)\.h>|#include[[:space:]]*<(cstdio|stdio\.h|cerrno|ctime|chrono|thread|mutex|condition_variable|future|random|fstream|iostream|filesystem)>|#include[[:space:]]*"platform/host/' \
  "$pc_dir"
offences "a device model calls the host" \
  '(^|[^A-Za-z0-9_>.:])(std::|::)?(open|read|write|close|poll|select|ioctl|isatty|getenv|time|clock_gettime|gettimeofday|sleep|usleep|nanosleep|exit|_exit|abort|signal|raise|kill|fork|getpid|mmap|socket|connect|accept|rand|srand|printf|fprintf|puts|fputs|fopen|fwrite|fflush|perror|system)[[:space:]]*\(|(^|[^A-Za-z0-9_])(stdin|stdout|stderr)([^A-Za-z0-9_]|$)' \
  "$pc_dir"
offences "a host binding knows a register or the PC's services" \
  '(^|[^A-Za-z0-9_])(Registers|Int1[04]|PortIn|PortOut|MapPorts|set_a[hl]|set_[bcd][hl])([^A-Za-z0-9_]|$)|#include[[:space:]]*"platform/pc/(registers|fossil_driver|fossil_ports|io_bus)\.h"' \
  "$host_dir"

# The arrows between the door kit, its serial back ends and the launcher: the
# kit declares the face of a serial back end itself, and the back ends
# implement it, so nothing in doorkit/ includes from serial/.
[ -d "$source_dir/doorkit" ] || { echo "FAIL: no doorkit/ under $source_dir" >&2; exit 1; }
offences "the door kit includes from a serial back end" \
  '#include[[:space:]]*"serial/' \
  "$source_dir/doorkit"
# The launcher and the terminal view share the CP437 tables as peers
# (platform/host/text/); the launcher knows nothing of the view.
offences "the launcher includes from the terminal view" \
  '#include[[:space:]]*"platform/host/view/' \
  "$source_dir/bridge"
offences "the console knows the emulated PC" \
  '#include[[:space:]]*"platform/pc/|(^|[^A-Za-z0-9_])pc::' \
  "$console_dir"

[ "$failures" -eq 0 ] || exit 1
echo "pc_design_rules: ok"
