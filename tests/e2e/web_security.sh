#!/usr/bin/env bash
# Who may come into the web console (tests/web/web_security.py).
set -euo pipefail
exec /usr/bin/python3 "$(dirname "$0")/../web/web_security.py"
