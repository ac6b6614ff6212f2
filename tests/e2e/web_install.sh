#!/usr/bin/env bash
# vantorel-web as installed: the program, its page's files, its manual page
# and its systemd unit in place; the installed program serves the installed
# files (found beside it), and the distribution's font.
source "$(dirname "$0")/link_lib.bash"
build=$(dirname "$BIN")
[ -f "$build/CMakeCache.txt" ] || fail "no build tree at $build"
cmake --install "$build" --prefix "$WORK/inst" >/dev/null || fail "cmake --install"
for f in bin/vantorel-web share/vantorel/web/index.html share/vantorel/web/app.js share/vantorel/web/app.css \
  share/vantorel/web/login.html share/vantorel/web/login.css share/man/man1/vantorel-web.1.gz \
  lib/systemd/system/vantorel-web.service; do
  [ -f "$WORK/inst/$f" ] || fail "not installed: $f"
done
grep -q '^ExecStart=/usr/bin/vantorel-web ' "$WORK/inst/lib/systemd/system/vantorel-web.service" ||
  fail "the unit does not start vantorel-web"
zgrep -q 'VANTOREL_PAGE_URL' "$WORK/inst/share/man/man1/vantorel-web.1.gz" || fail "vantorel-web(1) lacks the link"

mkdir -m 700 "$WORK/state" "$WORK/sock"
printf 'installed pw\n' | "$WORK/inst/bin/vantorel-web" --state "$WORK/state" --set-password 2>/dev/null
port=$(free_port)
"$WORK/inst/bin/vantorel-web" --state "$WORK/state" --console-dir "$WORK/sock" --listen 127.0.0.1:$port \
  --config /dev/null 2>"$WORK/web.err" &
STARTED+=($!)
wait_listening "$port" || fail "the installed vantorel-web does not listen: $(cat "$WORK/web.err")"
base=http://127.0.0.1:$port
curl -sf "$base/login" | grep -q 'name="password"' || fail "the installed login page is not served"
cookie=$(curl -s -o /dev/null -D - --data-urlencode 'password=installed pw' "$base/login" |
  sed -n 's/^Set-Cookie: \(vantorel_session=[^;]*\).*/\1/p' | tr -d '\r')
[ -n "$cookie" ] || fail "no login"
cmp -s <(curl -sf -H "Cookie: $cookie" "$base/app.js") "$WORK/inst/share/vantorel/web/app.js" ||
  fail "app.js is not the installed one"
size=$(curl -sf -H "Cookie: $cookie" "$base/font.ttf" | wc -c)
[ "$size" -eq "$(stat -c %s /usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf)" ] || fail "the font: $size bytes"
echo "web_install: ok"
