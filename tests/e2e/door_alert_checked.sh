#!/usr/bin/env bash
# The page alert's command is checked at start whether or not the web
# console's address is set: with it, the launcher puts vantorel-web in front
# of the command, and a misspelt command must still stop the start (exit
# 64, the same line as without), not make every page alert nobody.
source "$(dirname "$0")/door_lib.bash"

door32_sys "$WORK/door32.sys" 1
printf 'Need help<Enter><wait:20>q<Enter>' >"$WORK/caller"
printf '#!/bin/sh\nexit 0\n' >"$WORK/not-executable"
chmod 0644 "$WORK/not-executable"

# A relative name is the door's directory's, not the launcher's.
printf '#!/bin/sh\nexit 0\n' >"$WORK/alert-here"
chmod 0755 "$WORK/alert-here"
cd "$WORK"

# COMMAND|THE PROBLEM NAMED
cases=(
  "no-such-alert-program --now|no-such-alert-program: not found in PATH"
  "$WORK/not-executable|$WORK/not-executable: is not executable"
  "./alert-here|./alert-here: "
)
for c in "${cases[@]}"; do
  IFS='|' read -r command problem <<<"$c"
  for web in "" $'[web]\nurl = "https://bbs.example.org"'; do
    printf 'pager_tones = true\non_page = "%s"\n%s\n' "$command" "$web" >"$WORK/alert.toml"
    code=0
    "$LAUNCHER" --state "$WORK/state" --config "$WORK/alert.toml" --link "script:$WORK/caller" \
      "$WORK/door32.sys" </dev/null 2>"$WORK/err" || code=$?
    what="'$command'${web:+ with [web] url}"
    [ "$code" -eq 64 ] || fail "$what: exit code $code: $(cat "$WORK/err")"
    grep -qF "VANTOREL_ON_PAGE=$command: $problem" "$WORK/err" || fail "$what: said $(cat "$WORK/err")"
    [ ! -s "$WORK/state/pages.log" ] || fail "$what: a page was taken: $(cat "$WORK/state/pages.log")"
  done
done

# A command that is there runs under vantorel-web as before.
if [ -x "$BIN/vantorel-web" ]; then
  printf 'pager_tones = true\non_page = "touch %s"\n[web]\nurl = "https://bbs.example.org"\n' \
    "$WORK/alerted" >"$WORK/alert.toml"
  "$LAUNCHER" --state "$WORK/state" --config "$WORK/alert.toml" --link "script:$WORK/caller" \
    "$WORK/door32.sys" </dev/null 2>"$WORK/err" || fail "a good command: exit code $?: $(cat "$WORK/err")"
  wait_until 30 test -e "$WORK/alerted" || fail "the alert under vantorel-web did not run"
fi
echo "door_alert_checked: ok"
