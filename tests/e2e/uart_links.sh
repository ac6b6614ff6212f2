#!/usr/bin/env bash
# vantorel-uart over real links, as vantorel-fossil is tested: a telnet
# client calling in on tcp-listen and a terminal program on a pty, with the
# same checks (the line set, the carrier, every byte, the door file).
set -euo pipefail
HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
SOURCE=${VANTOREL_SOURCE:-$(cd "$HERE/../.." && pwd)}
BIN=${VANTOREL_BIN:-$SOURCE/build/bin}
export VANTOREL_DOOR=$BIN/vantorel-uart
for script in link_tcp_listen.sh link_pty.sh; do
  bash "$HERE/$script" || { echo "FAIL: $script with vantorel-uart" >&2; exit 1; }
done
echo "uart_links: ok"
