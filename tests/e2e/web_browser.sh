#!/usr/bin/env bash
# The web console end to end in the distribution's Chromium (tests/web/web_browser.py).
set -euo pipefail
exec /usr/bin/python3 "$(dirname "$0")/../web/web_browser.py"
