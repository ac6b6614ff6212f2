"""Who may come into the web console, each a test against a real
vantorel-web and real doors: without a session every page, file and the
WebSocket are refused and nothing names a node or a caller; a WebSocket from
another origin is refused; a one-tap link that was used, has expired, lives
too long or was altered is refused, and a good one lets in its node alone;
the sixth wrong password in a minute is slowed; hostile caller texts show as
text in Chromium; the cookie's flags, over plain HTTP and over TLS; every
answer's security headers; the password file holds only a hash."""
import base64
import hashlib
import hmac
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from web_harness import (BIN, WebSocketClient, fail, free_port, http_request, login, login_request,  # noqa: E402
                         read_to_end, run, tap_css, wait_until)

PASSWORD = "s3cret pass & more"
NAME = "<script>__x=1</script>\"'&\x1b[31m"
REASON = "<img src=x onerror=window.__y=1>\"'&amp;\x1b[5m"
SECRETS = [b"Caller Two", b"node1", b"node2", b"__x", b"Plain reason", b"onerror"]


def check_headers(what, headers):
    expected = {"content-security-policy": "default-src 'self'", "x-frame-options": "DENY",
                "referrer-policy": "no-referrer"}
    for k, v in expected.items():
        if headers.get(k) != v:
            fail("%s: %s is %r" % (what, k, headers.get(k)))


def session_cookie(cookies):
    for c in cookies:
        if c.startswith("vantorel_session="):
            return c.split(";")[0]
    fail("no session cookie in %r" % cookies)


def page_link(w, node):
    """A link as the launcher's page alert gets it."""
    env = dict(os.environ, VANTOREL_PAGE_NODE=str(node))
    out = subprocess.run([os.path.join(BIN, "vantorel-web"), "--page-link", "--state", w.state, "--url", w.base,
                          "--", "sh", "-c", 'printf %s "$VANTOREL_PAGE_URL"'], env=env, capture_output=True,
                         check=True)
    return out.stdout.decode()


def forged(w, node, start, expiry):
    key = open(os.path.join(w.state, "web-link.key"), "rb").read()
    text = "%d.%d.%d" % (node, start, expiry)
    mac = base64.urlsafe_b64encode(hmac.new(key, text.encode(), hashlib.sha256).digest()).rstrip(b"=").decode()
    return "/link?t=%s.%s" % (text, mac)


def test(w):
    w.set_password(PASSWORD)

    # The password file: mode 0600, an argon2id hash, no clear text.
    pw_file = os.path.join(w.state, "web.password")
    if oct(os.stat(pw_file).st_mode & 0o777) != "0o600":
        fail("the password file's mode is %o" % (os.stat(pw_file).st_mode & 0o777))
    content = open(pw_file, "rb").read()
    if not content.startswith(b"$argon2id$") or PASSWORD.encode() in content or b"s3cret" in content:
        fail("the password file holds %r" % content)

    w.web()
    door1, caller1, _ = w.node(1, NAME, tones=True)
    door2, caller2, _ = w.node(2, "Caller Two", tones=True)
    caller1.wait_for(b"Reason:")
    caller1.send(REASON.encode("latin-1") + b"\r")
    caller2.wait_for(b"Reason:")
    caller2.send(b"Plain reason\r")
    caller1.wait_for(b"\xdb")

    # Without a session: everything refused, nothing of the nodes told.
    for method, path in [("GET", "/"), ("GET", "/index.html"), ("GET", "/app.js"), ("GET", "/app.css"),
                         ("GET", "/font.ttf"), ("GET", "/ws"), ("GET", "/nothing"), ("HEAD", "/"),
                         ("POST", "/"), ("GET", "/link"), ("GET", "/link?t=1.2.3.x")]:
        status, headers, cookies, body = http_request(w.base, method, path)
        check_headers(path, headers)
        if status not in (303, 401, 403, 405):
            fail("%s %s without a session: %d" % (method, path, status))
        if status == 303 and headers.get("location") != "login":
            fail("%s %s: sent to %r" % (method, path, headers.get("location")))
        if cookies:
            fail("%s %s gave a cookie: %r" % (method, path, cookies))
        for s in SECRETS + [b"PAGING", b"script"]:
            if s in body:
                fail("%s %s without a session tells %r" % (method, path, s))
    ws = WebSocketClient(w.base, origin=w.base)
    if ws.status != 401:
        fail("a WebSocket without a session: %d" % ws.status)
    for s in SECRETS:
        if s in ws.refusal:
            fail("the refused WebSocket tells %r" % s)
    ws.close()
    ws = WebSocketClient(w.base, cookie="vantorel_session=" + "A" * 43, origin=w.base)
    if ws.status != 401:
        fail("a WebSocket with a made-up session: %d" % ws.status)
    ws.close()

    # The login and its cookie over plain HTTP.
    status, headers, cookies = login(w.base, PASSWORD)
    check_headers("login", headers)
    if status != 303 or len(cookies) != 1:
        fail("the login: %d %r" % (status, cookies))
    flags = [f.strip() for f in cookies[0].split(";")[1:]]
    if sorted(flags) != ["HttpOnly", "Path=/", "SameSite=Strict"]:
        fail("the cookie's flags over plain HTTP: %r" % flags)
    cookie = session_cookie(cookies)
    token = cookie.split("=", 1)[1]
    if len(token) < 43:
        fail("the session token is short: %r" % token)
    status, headers, _, body = http_request(w.base, "GET", "/app.js", {"Cookie": cookie})
    if status != 200 or b"WebSocket" not in body:
        fail("the script with a session: %d" % status)
    check_headers("app.js", headers)

    # The WebSocket: the page's own origin only.
    for origin in ["http://evil.example", "null", w.base.replace("127.0.0.1", "localhost"), None]:
        ws = WebSocketClient(w.base, cookie=cookie, origin=origin)
        if ws.status != 403:
            fail("a WebSocket from origin %r: %d" % (origin, ws.status))
        ws.close()
    ws = WebSocketClient(w.base, cookie=cookie, origin=w.base)
    if ws.status != 101:
        fail("a WebSocket from the page's origin: %d" % ws.status)
    check_headers("the WebSocket's upgrade", ws.headers)
    listed = ws.messages_until("both nodes", lambda m: m["t"] == "list" and len(m["nodes"]) == 2)
    ws.close()

    # Hostile caller texts reach the page as text.
    driver = w.browser()
    driver.get(w.base + "/login")
    driver.add_cookie({"name": "vantorel_session", "value": token, "path": "/"})
    driver.get(w.base + "/")
    from selenium.webdriver.common.by import By
    def paging_row():
        # A page that timed out is made again, with the same reason.
        if caller1.received().count(b"UNAVAiLABLE") > pages[0]:
            pages[0] += 1
            caller1.send(b"A")
            caller1.wait_for(b"Reason:" * 1)
            caller1.send(REASON.encode("latin-1") + b"\r")
        return driver.execute_script(
        "var tr = document.querySelector('#node-rows tr[data-node=\"1\"]');"
        "return tr && tr.classList.contains('paging') ? Array.from(tr.children).map(function (td) {"
        " return td.textContent; }) : null;")

    pages = [0]
    row = wait_until("node 1 paging in the page", paging_row, 60)
    node1 = [n for n in listed["nodes"] if n["node"] == 1][0]
    if row[1] != node1["caller"]:
        fail("node 1's caller %r is not the text the door said: %r" % (row[1], node1["caller"]))
    for part in ["<script>__x=1</script>", "\"'&", "[31m"]:
        if part not in row[1]:
            fail("the caller's name lost %r: %r" % (part, row[1]))
    for part in ["<img src=x onerror=window.__y=1>", "\"'&amp;"]:
        if part not in row[3]:
            fail("the reason lost %r: %r" % (part, row[3]))
    made = driver.execute_script(
        "return [window.__x, window.__y, document.querySelectorAll('#nodes script, #nodes img, #nodes b').length];")
    if made != [None, None, 0]:
        fail("the caller's texts became markup: %r" % made)
    # And on the node's screen.
    tap_css(driver, '#node-rows tr[data-node="1"]', "node 1's row")
    wait_until("the reason on the screen", lambda: "<img src=x" in driver.execute_script(
        "return document.getElementById('screen').textContent;"))
    if driver.execute_script("return document.querySelectorAll('#screen img, #screen script, #screen b').length"):
        fail("the screen's texts became markup")

    # One-tap links.
    link = page_link(w, 2)
    path = link[len(w.base):]
    status, headers, cookies, _ = http_request(w.base, "GET", path)
    if status != 303 or headers.get("location") != "./#node=2":
        fail("a good link: %d %r" % (status, headers.get("location")))
    link_cookie = session_cookie(cookies)
    status, _, cookies, _ = http_request(w.base, "GET", path)
    if status != 403 or cookies:
        fail("a used link: %d %r" % (status, cookies))
    # ... for its node alone.
    ws = WebSocketClient(w.base, cookie=link_cookie, origin=w.base)
    m = ws.messages_until("the link's list", lambda m: m["t"] == "list")
    if [n["node"] for n in m["nodes"]] != [2]:
        fail("the link's session lists %r" % m["nodes"])
    ws.send_json({"t": "attach", "node": 1})
    m = ws.messages_until("the refusal of node 1", lambda m: m["t"] in ("gone", "attached"))
    if m["t"] != "gone":
        fail("the link's session attached to another node")
    ws.close()
    now = int(time.time())
    fresh = page_link(w, 1)[len(w.base):]
    bad = [("expired", forged(w, 1, now - 1000, now - 100)),
           ("too long", forged(w, 1, now, now + 3600)),
           ("not yet", forged(w, 1, now + 600, now + 900)),
           ("another node", fresh.replace("t=1.", "t=2.", 1)),
           ("another start", fresh.replace(".%s" % fresh.split(".")[1], ".%d" % (int(fresh.split(".")[1]) - 1), 1)),
           ("another mac", fresh[:-2] + ("AA" if not fresh.endswith("AA") else "BB")),
           ("cut", fresh[:-5]),
           ("no mac", fresh.rsplit(".", 1)[0])]
    for what, p in bad:
        status, _, cookies, body = http_request(w.base, "GET", p)
        if status != 403 or cookies:
            fail("a link %s: %d %r" % (what, status, cookies))
    status, _, cookies, _ = http_request(w.base, "GET", fresh)
    if status != 303 or not cookies:
        fail("the fresh link, after the altered ones: %d" % status)

    # The sixth wrong password in a minute is slowed, even when it is right.
    for i in range(5):
        status, headers, cookies = login(w.base, "wrong%d" % i)
        if status != 401 or cookies:
            fail("wrong password %d: %d" % (i + 1, status))
    for password in ["wrong6", PASSWORD]:
        status, headers, cookies = login(w.base, password)
        if status != 429 or cookies or not headers.get("retry-after"):
            fail("the sixth try in a minute (%s): %d %r" % (password, status, headers.get("retry-after")))
    check_headers("the slowed login", headers)

    # Over TLS: the cookie is Secure.
    cert, key = w.path("cert.pem"), w.path("key.pem")
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=127.0.0.1",
                    "-days", "1", "-keyout", key, "-out", cert], check=True, capture_output=True)
    port = free_port()
    w.start([os.path.join(BIN, "vantorel-web"), "--state", w.state, "--console-dir", w.sockets, "--listen",
             "127.0.0.1:%d" % port, "--tls-cert", cert, "--tls-key", key, "--config", "/dev/null"],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    import ssl
    import socket

    def tls_login():
        try:
            ctx = ssl.create_default_context(cafile=cert)
            ctx.check_hostname = False
            s = ctx.wrap_socket(socket.create_connection(("127.0.0.1", port), timeout=5))
        except OSError:
            return None
        s.sendall(login_request("127.0.0.1", port, PASSWORD))
        return read_to_end(s, errors_end=False)

    data = wait_until("the TLS login", tls_login)
    from web_harness import parse_response
    status, headers, cookies, _ = parse_response(data)
    if status != 303 or not cookies:
        fail("the login over TLS: %d" % status)
    flags = sorted(f.strip() for f in cookies[0].split(";")[1:])
    if flags != ["HttpOnly", "Path=/", "SameSite=Strict", "Secure"]:
        fail("the cookie's flags over TLS: %r" % flags)
    check_headers("the login over TLS", headers)
    # The WebSocket over TLS, from the TLS origin only.
    ctx = ssl.create_default_context(cafile=cert)
    ctx.check_hostname = False
    tls_base = "https://127.0.0.1:%d" % port
    tls_cookie = session_cookie(cookies)
    ws = WebSocketClient(tls_base, cookie=tls_cookie, origin="http://127.0.0.1:%d" % port, tls=ctx)
    if ws.status != 403:
        fail("a WebSocket over TLS from a plain origin: %d" % ws.status)
    ws.close()
    ws = WebSocketClient(tls_base, cookie=tls_cookie, origin=tls_base, tls=ctx)
    if ws.status != 101:
        fail("the WebSocket over TLS: %d" % ws.status)
    m = ws.messages_until("the list over TLS", lambda m: m["t"] == "list" and len(m["nodes"]) == 2)
    ws.close()

    for d in (door1, door2):
        d.terminate()
        d.wait(30)
    print("web_security: ok")


run(test)
