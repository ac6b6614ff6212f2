#!/usr/bin/env bash
# Bad input to the web console (tests/web/web_bad_input.py).
set -euo pipefail
exec /usr/bin/python3 "$(dirname "$0")/../web/web_bad_input.py"
