#!/usr/bin/env bash
# vantorel-web against bad input (tests/web/web_faults.py).
set -euo pipefail
exec /usr/bin/python3 "$(dirname "$0")/../web/web_faults.py"
