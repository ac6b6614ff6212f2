// The page of vantorel-web: the watch list and the console of one node.
// Everything the door or a caller says is put in as text (textContent),
// never as markup.
"use strict";

(function () {
  const COLS = 80;
  const STATES = ["idle", "waiting for the reason", "PAGING", "in chat"];
  const $ = (id) => document.getElementById(id);

  let socket = null;
  let nodes = [];          // the last list, each with .until (ms) for the countdown
  let attached = 0;        // the node viewed, 0 in the list
  let wanted = 0;          // a node to attach to once the list has it (a one-tap link)
  let screen = null;       // {rows, chars[], attrs[], rowEls[]}
  let cursor = { col: 1, row: 1, shown: false, start: 6, end: 7 };
  let pagingBefore = new Set();
  let audio = null;
  let reconnects = 0;

  const hashNode = /^#node=(\d{1,3})$/.exec(location.hash);
  if (hashNode) wanted = parseInt(hashNode[1], 10);

  function send(message) {
    if (socket && socket.readyState === WebSocket.OPEN) socket.send(JSON.stringify(message));
  }

  // --- sound, vibration, title -------------------------------------------
  function unlockAudio() {
    if (audio) return;
    try {
      audio = new (window.AudioContext || window.webkitAudioContext)();
    } catch (e) {
      audio = null;
    }
  }
  document.addEventListener("pointerdown", unlockAudio, { once: true });
  document.addEventListener("keydown", unlockAudio, { once: true });

  function beep(freq, seconds, repeat) {
    if (!audio) return;
    for (let i = 0; i < repeat; i++) {
      const o = audio.createOscillator();
      const g = audio.createGain();
      o.frequency.value = freq;
      g.gain.value = 0.15;
      o.connect(g);
      g.connect(audio.destination);
      const t = audio.currentTime + i * seconds * 2;
      o.start(t);
      o.stop(t + seconds);
    }
  }

  function setTitle() {
    const paging = nodes.filter((n) => n.known && n.state === 2);
    if (paging.length > 0) document.title = "PAGING node " + paging.map((n) => n.node).join(", ") + " - Vantorel";
    else if (attached) document.title = "Node " + attached + " - Vantorel console";
    else document.title = "Vantorel console";
  }

  // --- the watch list -------------------------------------------------------
  function timeLeft(n) {
    if (!n.known || n.left < 0) return "";
    const s = Math.max(0, Math.round((n.until - Date.now()) / 1000));
    const h = Math.floor(s / 3600), m = Math.floor((s / 60) % 60), sec = s % 60;
    const two = (v) => (v < 10 ? "0" : "") + v;
    return h > 0 ? h + ":" + two(m) + ":" + two(sec) : m + ":" + two(sec);
  }

  function stateText(n) {
    if (!n.known) return "idle";
    if (n.state === 2) return "PAGING: " + n.reason;
    return STATES[n.state] || "idle";
  }

  function cell(tr, cls) {
    const td = document.createElement("td");
    td.className = cls;
    tr.appendChild(td);
    return td;
  }

  // The rows are kept and changed in place, so that a tap on a row is never
  // lost to a list that changed meanwhile.
  const rowOf = new Map();
  function drawList() {
    const body = $("node-rows");
    const present = new Set(nodes.map((n) => n.node));
    for (const [node, tr] of rowOf) {
      if (!present.has(node)) {
        tr.remove();
        rowOf.delete(node);
      }
    }
    let i = 0;
    for (const n of nodes) {
      let tr = rowOf.get(n.node);
      if (!tr) {
        tr = document.createElement("tr");
        tr.tabIndex = 0;
        tr.dataset.node = String(n.node);
        for (const c of ["n", "caller", "left", "state"]) cell(tr, c);
        const node = n.node;
        tr.addEventListener("click", () => attach(node));
        tr.addEventListener("keydown", (e) => {
          if (e.key === "Enter") attach(node);
        });
        rowOf.set(n.node, tr);
      }
      // In the list's order; a row already in its place stays put, as a row
      // taken out and put back under a finger may lose the tap on it.
      if (body.children[i] !== tr) body.insertBefore(tr, body.children[i] || null);
      i++;
      tr.className = "node" + (n.known && n.state === 2 ? " paging" : "");
      tr.children[0].textContent = String(n.node);
      tr.children[1].textContent = n.known ? n.caller : "";
      tr.children[2].textContent = timeLeft(n);
      tr.children[3].textContent = stateText(n);
    }
    $("no-nodes").hidden = nodes.length > 0;
  }

  function onList(list) {
    const now = Date.now();
    nodes = list.map((n) => Object.assign(n, { until: now + (n.left || 0) * 1000 }));
    const paging = new Set(nodes.filter((n) => n.known && n.state === 2).map((n) => n.node));
    let newPage = false;
    for (const p of paging) if (!pagingBefore.has(p)) newPage = true;
    pagingBefore = paging;
    if (newPage) {
      beep(880, 0.25, 3);
      if (navigator.vibrate) {
        try {
          navigator.vibrate([300, 150, 300, 150, 300]);
        } catch (e) {
          /* not allowed here */
        }
      }
    }
    drawList();
    setTitle();
    if (wanted && !attached && nodes.some((n) => n.node === wanted)) {
      const w = wanted;
      wanted = 0;
      attach(w);
    }
  }

  setInterval(() => {
    if (attached) return;
    for (const tr of $("node-rows").children) {
      const n = nodes.find((x) => String(x.node) === tr.dataset.node);
      if (n) tr.querySelector(".left").textContent = timeLeft(n);
    }
  }, 1000);

  // --- the node's screen ----------------------------------------------------
  function newScreen(rows) {
    const el = $("screen");
    el.replaceChildren();
    el.classList.remove("ended");
    screen = { rows: rows, chars: new Array(rows * COLS).fill(" "), attrs: new Array(rows * COLS).fill(7), rowEls: [] };
    for (let r = 0; r < rows; r++) {
      const div = document.createElement("div");
      div.className = "row";
      el.appendChild(div);
      screen.rowEls.push(div);
    }
  }

  function classOf(attr) {
    return "f" + (attr & 15) + " b" + ((attr >> 4) & 7) + (attr & 0x80 ? " k" : "");
  }

  function hex2(v) {
    return (v < 16 ? "0" : "") + v.toString(16).toUpperCase();
  }

  function drawRow(r) {
    const div = screen.rowEls[r];
    const parts = [];
    let c = 0;
    const curCol = cursor.shown && cursor.row - 1 === r ? cursor.col - 1 : -1;
    while (c < COLS) {
      const at = r * COLS + c;
      const attr = screen.attrs[at];
      let end = c + 1;
      if (c !== curCol) while (end < COLS && end !== curCol && screen.attrs[r * COLS + end] === attr) end++;
      const span = document.createElement("span");
      span.className = classOf(attr) + (c === curCol ? " cur" + (cursor.start <= 3 ? " curblock" : "") : "");
      span.dataset.a = hex2(attr);
      span.textContent = screen.chars.slice(at, r * COLS + end).join("");
      parts.push(span);
      c = end;
    }
    div.replaceChildren(...parts);
  }

  function onScreen(m) {
    if (!screen || screen.rows !== m.rows) newScreen(m.rows);
    const dirty = new Set();
    for (const [first, chars, attrs] of m.runs) {
      const glyphs = Array.from(chars);
      for (let i = 0; i < glyphs.length; i++) {
        const at = first + i;
        if (at >= screen.chars.length) break;
        screen.chars[at] = glyphs[i];
        screen.attrs[at] = parseInt(attrs.substr(i * 2, 2), 16);
        dirty.add(Math.floor(at / COLS));
      }
    }
    for (const r of dirty) drawRow(r);
  }

  function onCursor(m) {
    const oldRow = cursor.row - 1;
    cursor = m;
    if (!screen) return;
    if (oldRow >= 0 && oldRow < screen.rows) drawRow(oldRow);
    if (m.row - 1 !== oldRow && m.row - 1 >= 0 && m.row - 1 < screen.rows) drawRow(m.row - 1);
  }

  // --- attaching --------------------------------------------------------------
  function attach(node) {
    send({ t: "attach", node: node });
  }

  function showNode(node) {
    attached = node;
    $("list-view").hidden = true;
    $("node-view").hidden = false;
    $("node-title").textContent = "Node " + node;
    $("node-state").textContent = "";
    document.body.dataset.view = "node";
    setTitle();
  }

  function showList(notice) {
    attached = 0;
    screen = null;
    $("screen").replaceChildren();
    $("node-view").hidden = true;
    $("list-view").hidden = false;
    document.body.dataset.view = "list";
    if (notice !== undefined) $("notice").textContent = notice;
    drawList();
    setTitle();
  }

  function viewEnded(text) {
    $("node-state").textContent = text;
    $("screen").classList.add("ended");
    document.body.dataset.ended = "1";
  }

  $("detach").addEventListener("click", () => {
    send({ t: "detach" });
    showList("");
  });

  // --- keys ---------------------------------------------------------------------
  const NAMED = {
    Escape: "Esc", Enter: "Enter", Backspace: "Backspace", Tab: "Tab",
    ArrowUp: "Up", ArrowDown: "Down", ArrowLeft: "Left", ArrowRight: "Right",
    Home: "Home", End: "End", PageUp: "PgUp", PageDown: "PgDn", Insert: "Ins", Delete: "Del",
  };

  // The PC key of a keyboard event, as the terminal view makes it; null
  // when the event is not one.
  function keyOf(e) {
    const f = /^F(\d{1,2})$/.exec(e.key);
    if (f && +f[1] >= 1 && +f[1] <= 10) {
      const prefix = e.altKey ? "Alt-" : e.ctrlKey ? "Ctrl-" : e.shiftKey ? "Shift-" : "";
      return { t: "key", k: prefix + e.key };
    }
    const letter = /^Key([A-Z])$/.exec(e.code || "");
    if (e.altKey && letter) return { t: "key", k: "Alt-" + letter[1] };
    if (e.ctrlKey && !e.altKey && letter) return { t: "key", k: "Ctrl-" + letter[1] };
    if (NAMED[e.key] && !e.altKey && !e.ctrlKey) return { t: "key", k: NAMED[e.key] };
    if (e.key.length === 1 && !e.ctrlKey && !e.altKey && !e.metaKey) return { t: "text", s: e.key };
    return null;
  }

  document.addEventListener("keydown", (e) => {
    if (!attached || e.isComposing) return;
    const inField = e.target === $("type");
    if (inField && e.key.length === 1 && !e.ctrlKey && !e.altKey) return;  // the field's input sends it
    if (inField && e.key === "Backspace" && $("type").value !== "") return;
    const m = keyOf(e);
    if (!m) return;
    e.preventDefault();
    send(m);
  });

  const field = $("type");
  function sendField() {
    if (field.value) {
      send({ t: "text", s: field.value });
      field.value = "";
    }
  }
  field.addEventListener("input", (e) => {
    if (!e.isComposing) sendField();
  });
  field.addEventListener("compositionend", sendField);

  for (const b of document.querySelectorAll("button[data-key]")) {
    b.addEventListener("click", () => {
      send({ t: "key", k: b.dataset.key });
    });
  }

  // --- the connection ----------------------------------------------------------
  function onMessage(m) {
    switch (m.t) {
      case "list":
        onList(m.nodes);
        break;
      case "attached":
        delete document.body.dataset.ended;
        showNode(m.node);
        screen = null;
        break;
      case "screen":
        if (attached) onScreen(m);
        break;
      case "cursor":
        if (attached) onCursor(m);
        break;
      case "bell":
        beep(660, 0.12, 1);
        break;
      case "taken":
        viewEnded("Another console has taken this node's view over.");
        break;
      case "ended":
        viewEnded("The door has ended (exit code " + m.code + ").");
        break;
      case "gone":
        if (attached === m.node) viewEnded("Node " + m.node + ": " + m.why + ".");
        else $("notice").textContent = "Node " + m.node + ": " + m.why + ".";
        break;
      case "nodeEnded":
        $("notice").textContent = "Node " + m.node + ": the door has ended (exit code " + m.code + ").";
        break;
    }
  }

  function connect() {
    const url = new URL("ws", location.href);
    url.protocol = location.protocol === "https:" ? "wss:" : "ws:";
    url.hash = "";
    socket = new WebSocket(url.href);
    socket.addEventListener("open", () => {
      reconnects = 0;
      $("status").textContent = "";
      document.body.dataset.connected = "1";
    });
    socket.addEventListener("message", (e) => {
      try {
        onMessage(JSON.parse(e.data));
      } catch (err) {
        /* a message of a later server */
      }
    });
    socket.addEventListener("close", () => {
      delete document.body.dataset.connected;
      $("status").textContent = "Connection lost; trying again.";
      if (attached) viewEnded("The connection to the console was lost.");
      reconnects++;
      // A session that lapsed takes the browser to the login.
      fetch("./", { redirect: "manual", credentials: "same-origin" })
        .then((r) => {
          if (r.type === "opaqueredirect") location.href = "login";
          else setTimeout(connect, Math.min(10000, 1000 * reconnects));
        })
        .catch(() => setTimeout(connect, Math.min(10000, 1000 * reconnects)));
    });
  }

  document.body.dataset.view = "list";
  connect();
})();
