"""The web console in the distribution's Chromium, headless, against a real
vantorel-web and real doors on the real clock with callers on TCP sockets.
First with the password: the list shows both nodes, node 1 PAGING with its
reason; in a phone-sized touch window a tap attaches and Answer opens the
chat for the caller; text typed in the page reaches the caller and the
caller's text shows in the page; detaching leaves the door in the chat, and
the door's end shows in the list. Then from the one-tap link that the page
alert of a door started by the launcher received, with no password typed:
attached at once to that node, the chat both ways, the door's end shown and
the cells drawn equal to the door's screen dump."""
import os
import socket
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from web_harness import browser_screen, fail, run, screen_dump, tap_css, type_css, view_is, wait_until  # noqa: E402

from selenium.webdriver.common.by import By  # noqa: E402

PASSWORD = "correct horse battery"


def text_of(driver, css):
    # Read in the page in one step: an element found first and read after
    # may have been replaced in between.
    return driver.execute_script(
        "var e = document.querySelector(arguments[0]); return e ? e.innerText : '';", css)


def list_rows(driver):
    return driver.execute_script("""
      return Array.from(document.querySelectorAll('#node-rows tr')).map(function (tr) {
        return {node: tr.dataset.node, paging: tr.classList.contains('paging'),
                cells: Array.from(tr.children).map(function (td) { return td.textContent; })};
      });""")


def screen_text(driver):
    return "\n".join(r[0] for r in browser_screen(driver))


def chat_both_ways(driver, caller, door_label):
    """Answer from the page, then a line each way."""
    tap_css(driver, '#keys button[data-key="F1"]', "the Answer button")
    caller.wait_for(b"How can I help you?")
    wait_until("the page to show the chat", lambda: "How can I help you?" in screen_text(driver))
    tap_css(driver, "#type", "the text field")
    type_css(driver, "#type", "Hello from the phone", "the text field")
    caller.wait_for(b"Hello from the phone")
    caller.send(b"Hi from " + door_label)
    wait_until("the caller's text in the page", lambda: "Hi from " + door_label.decode() in screen_text(driver))


def test(w):
    w.set_password(PASSWORD)
    w.web()
    door1, caller1, d1 = w.node(1, "Caller One")
    door2, caller2, d2 = w.node(2, "Caller Two")
    caller1.wait_for(b"Reason:")

    # The page runs for some seconds of the real clock only: the browser is
    # started and logged in, however slowly, before it begins.
    driver = w.browser(phone=True)
    driver.get(w.base + "/")
    wait_until("the login page", lambda: driver.find_elements(By.ID, "password"))
    width = driver.execute_script("return window.innerWidth")
    if width != 390:
        fail("the window is %s pixels wide, not 390" % width)
    type_css(driver, "#password", PASSWORD, "the password field")
    tap_css(driver, "#login", "the login button")
    wait_until("both nodes asking for the reason in the list",
               lambda: [r["cells"][3] for r in list_rows(driver)] == ["waiting for the reason"] * 2)
    caller1.send(b"Need help now\r")
    caller1.wait_for(b"\xdb")  # the first block: the paging runs
    rows = wait_until("node 1 paging in the list",
                      lambda: [r for r in list_rows(driver) if r["paging"]] and list_rows(driver))
    paging = [r for r in rows if r["paging"]]
    if [r["node"] for r in paging] != ["1"]:
        fail("paging rows: %r" % rows)
    if paging[0]["cells"][1] != "Caller One" or paging[0]["cells"][3] != "PAGING: Need help now":
        fail("node 1's row: %r" % paging[0])
    other = [r for r in rows if r["node"] == "2"][0]
    if other["cells"][1] != "Caller Two" or other["cells"][3] != "waiting for the reason":
        fail("node 2's row: %r" % other)
    if not driver.title.startswith("PAGING node 1"):
        fail("the tab's title is %r" % driver.title)

    # The page fits the phone: the screen is no wider than the window.
    tap_css(driver, '#node-rows tr[data-node="1"]', "node 1 in the list")
    wait_until("node 1's screen", lambda: "Need help now" in screen_text(driver))
    if driver.execute_script("return document.getElementById('screen').getBoundingClientRect().width") > 390:
        fail("the screen is wider than the phone")
    chat_both_ways(driver, caller1, b"caller one")

    # Another console takes the view over: the page says so; attaching again
    # takes it back.
    other = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    other.connect(os.path.join(w.sockets, "node1.sock"))
    other.sendall(b"V\x00\x00")
    wait_until("the takeover in the page", lambda: text_of(driver, "#node-state") ==
               "Another console has taken this node's view over.")
    # Keys only go to the view this page holds: typed now, they go nowhere.
    type_css(driver, "#type", "zzz", "the text field")
    tap_css(driver, "#detach", "the List button")
    # The tap's click may come after the touch itself is done: the row is
    # tapped once the list is what the page shows.
    wait_until("the list after the detach", lambda: view_is(driver, "list"))
    tap_css(driver, '#node-rows tr[data-node="1"]', "node 1 in the list")
    wait_until("the chat after attaching again", lambda: "Hi from caller one" in screen_text(driver)
               and text_of(driver, "#node-state") == "")
    other.close()
    type_css(driver, "#type", " back", "the text field")
    caller1.wait_for(b" back")
    if b"zzz" in caller1.received():
        fail("keys typed without the view reached the door")

    # Detach: back to the list, the door goes on in the chat.
    tap_css(driver, "#detach", "the List button")
    wait_until("the list after the detach", lambda: view_is(driver, "list"))
    wait_until("node 1 in chat in the list",
               lambda: any(r["node"] == "1" and r["cells"][3] == "in chat" for r in list_rows(driver)))
    if door1.poll() is not None:
        fail("the door ended at the detach")
    # The caller ends the chat and the door ends: the list says so.
    caller1.send(b"\rEXIT\r")
    wait_until("the door's end in the list",
               lambda: "Node 1: the door has ended (exit code 0)." in text_of(driver, "#notice"))
    wait_until("node 1 to leave the list", lambda: [r["node"] for r in list_rows(driver)] == ["2"])
    door1.wait(30)

    # The one-tap link: a node started by the launcher, whose page alert
    # writes the link it was given to a file.
    link_file = w.path("link.txt")
    config = ('pager_tones = true\n'
              'on_page = "sh -c \'printf %%s \\"$VANTOREL_PAGE_URL\\" > %s\'"\n'
              '[web]\nurl = "%s"\n') % (link_file, w.base)
    door3, caller3 = w.launched_node(3, "Jane Doe", config)
    caller3.wait_for(b"Reason:")
    caller3.send(b"Phone me\r")
    link = wait_until("the page alert's link", lambda: os.path.exists(link_file) and open(link_file).read())
    if not link.startswith(w.base + "/link?t=3."):
        fail("the link is %r" % link)

    phone = w.browser(phone=True)
    phone.get(link)
    wait_until("node 3 attached from the link", lambda: "Phone me" in screen_text(phone), 30)
    if phone.find_elements(By.ID, "password"):
        fail("the link asked for the password")
    chat_both_ways(phone, caller3, b"the launcher's caller")
    caller3.send(b"\rEXIT\r")
    wait_until("the door's end in the page",
               lambda: text_of(phone, "#node-state") == "The door has ended (exit code 0).")
    door3.wait(30)
    shown = browser_screen(phone)
    dump = screen_dump(w.path("screen-3.txt"))
    if shown != dump:
        for r, (a, b) in enumerate(zip(shown, dump)):
            if a != b:
                fail("row %d differs from the screen dump:\n page %r\n dump %r" % (r + 1, a, b))
        fail("the page shows %d rows, the dump %d" % (len(shown), len(dump)))
    door2.terminate()
    door2.wait(30)
    print("web_browser: ok")


run(test)
