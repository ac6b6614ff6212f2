/*
 * Translates between the page's JSON and the types the rest of vantorel-web uses. On the way in,
 * ReadPageMessage checks the shape and turns key names and typed text into PC keys through the
 * terminal view's own decoder, so both views agree on what a key is. On the way out, the message
 * functions build a JSON object and pass it to Dump. Nothing is kept between calls: the caller of
 * ScreenMessage holds the previous screen and hands it in.
 */
#include "web/browser_messages.h"

#include <nlohmann/json.hpp>

#include "platform/host/text/cp437.h"
#include "platform/host/view/view_keys.h"

namespace web {
namespace {

using nlohmann::json;

// With the replace handler, bytes that are not valid UTF-8 become U+FFFD. The default handler
// would throw, and a caller's name could then break the list.
std::string Dump(const json& j) { return j.dump(-1, ' ', false, json::error_handler_t::replace); }

// The xterm sequence of a named key: the key is then exactly what the
// terminal view makes of that key typed in a terminal.
std::string SequenceOf(const std::string& name) {
  // F1 to F4 end in a letter, F5 to F10 carry a number before the tilde. The numbers are xterm's
  // and skip 16, so they cannot be computed from n.
  static const char* const kF[] = {"P", "Q", "R", "S", "15", "17", "18", "19", "20", "21"};
  std::string base = name;
  // xterm's modifier number is 1 plus 1 for Shift, 2 for Alt and 4 for Ctrl; 1 means none and is
  // left out of the sequence.
  int modifier = 1;
  if (base.rfind("Shift-", 0) == 0) modifier = 2, base = base.substr(6);
  else if (base.rfind("Ctrl-", 0) == 0) modifier = 5, base = base.substr(5);
  else if (base.rfind("Alt-", 0) == 0) modifier = 3, base = base.substr(4);
  if (base.size() >= 2 && base[0] == 'F') {
    int n = 0;
    for (size_t i = 1; i < base.size(); ++i) {
      if (base[i] < '0' || base[i] > '9') return "";
      n = n * 10 + (base[i] - '0');
      // Leaving inside the loop also keeps a long row of digits from overflowing n.
      if (n > 10) return "";
    }
    if (n < 1) return "";
    const std::string f = kF[n - 1];
    // F1 is ESC O P and Shift-F1 is ESC [1;2P; from F5 on the form changes, so Ctrl-F10 is ESC
    // [21;5~.
    if (n <= 4) return modifier == 1 ? "\x1bO" + f : "\x1b[1;" + std::to_string(modifier) + f;
    return "\x1b[" + f + (modifier == 1 ? "" : ";" + std::to_string(modifier)) + "~";
  }
  if (base.size() == 1 && base[0] >= 'A' && base[0] <= 'Z') {
    if (modifier == 3) return std::string("\x1b") + static_cast<char>(base[0] | 0x20);
    // Ctrl-A is byte 1 and Ctrl-Z byte 26. Ctrl-I is thus the same byte as Tab, and Ctrl-M the
    // same as Enter.
    if (modifier == 5) return std::string(1, static_cast<char>(base[0] - 'A' + 1));
    return "";
  }
  if (modifier != 1) return "";
  static const std::pair<const char*, const char*> kNamed[] = {
      {"Esc", "\x1b"},      {"Enter", "\r"},      {"Backspace", "\x7f"}, {"Tab", "\t"},
      {"Up", "\x1b[A"},     {"Down", "\x1b[B"},   {"Right", "\x1b[C"},   {"Left", "\x1b[D"},
      {"Home", "\x1b[H"},   {"End", "\x1b[F"},    {"PgUp", "\x1b[5~"},   {"PgDn", "\x1b[6~"},
      {"Ins", "\x1b[2~"},   {"Del", "\x1b[3~"},
  };
  for (const auto& [n, seq] : kNamed)
    if (base == n) return seq;
  return "";
}

}  // namespace

uint16_t NamedKey(const std::string& name) {
  const std::string seq = SequenceOf(name);
  if (seq.empty()) return 0;
  const std::vector<uint16_t> keys = host::DecodeTerminalKeys(seq);
  // A name must decode to exactly one key; a sequence that the decoder splits into several gives 0
  // as well.
  return keys.size() == 1 ? keys[0] : 0;
}

std::optional<PageMessage> ReadPageMessage(const std::string& text) {
  // Checked before parsing, so an oversized text costs no parse.
  if (text.size() > kMaxMessage) return std::nullopt;
  // The false turns exceptions off: bad JSON comes back as a discarded value, tested on the next
  // line.
  const json j = json::parse(text, nullptr, false);
  if (j.is_discarded() || !j.is_object()) return std::nullopt;
  auto t = j.find("t");
  if (t == j.end() || !t->is_string()) return std::nullopt;
  const std::string type = t->get<std::string>();
  PageMessage m;
  if (type == "attach") {
    auto n = j.find("node");
    if (n == j.end() || !n->is_number_integer()) return std::nullopt;
    const auto v = n->get<int64_t>();
    if (v < 1 || v > 255) return std::nullopt;
    m.kind = PageMessage::kAttach;
    m.node = static_cast<int>(v);
    return m;
  }
  // A fresh PageMessage is already a detach, so there is nothing to set.
  if (type == "detach") return m;
  if (type == "key") {
    auto k = j.find("k");
    if (k == j.end() || !k->is_string()) return std::nullopt;
    const uint16_t key = NamedKey(k->get<std::string>());
    if (key == 0) return std::nullopt;
    m.kind = PageMessage::kKeys;
    m.keys.push_back(key);
    return m;
  }
  if (type == "text") {
    auto s = j.find("s");
    if (s == j.end() || !s->is_string()) return std::nullopt;
    std::string chars = s->get<std::string>();
    // Characters only: what a control character would do has a key name.
    std::string printable;
    // Bytes from 0x80 up are parts of UTF-8 characters and must stay. Without the cast they would
    // be negative where char is signed, and would be dropped.
    for (char c : chars)
      if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7f) printable.push_back(c);
    m.kind = PageMessage::kKeys;
    m.keys = host::DecodeTerminalKeys(printable);
    return m;
  }
  return std::nullopt;
}

std::string ListMessage(const std::vector<ListEntry>& nodes) {
  json list = json::array();
  for (const ListEntry& e : nodes) {
    json n = {{"node", e.node}, {"known", e.known}};
    // Until a door has reported its activity, the entry carries just its node and known=false, so
    // the page is not shown defaults as facts.
    if (e.known) {
      n["state"] = e.activity.kind;
      n["caller"] = e.activity.caller;
      n["reason"] = e.activity.reason;
      n["left"] = e.seconds_left;
    }
    list.push_back(std::move(n));
  }
  return Dump({{"t", "list"}, {"nodes", std::move(list)}});
}

std::string AttachedMessage(int node) { return Dump({{"t", "attached"}, {"node", node}}); }

std::string ScreenMessage(int rows, const std::vector<uint8_t>& before, const std::vector<uint8_t>& now) {
  const size_t cells = now.size() / 2;
  // Screens of different size cannot be compared cell by cell, so the whole of the new one is
  // sent; this also covers an empty `before`.
  const bool all = before.size() != now.size();
  auto changed = [&](size_t i) {
    return all || before[2 * i] != now[2 * i] || before[2 * i + 1] != now[2 * i + 1];
  };
  static const char kHex[] = "0123456789ABCDEF";
  json runs = json::array();
  size_t i = 0;
  while (i < cells) {
    if (!changed(i)) {
      ++i;
      continue;
    }
    // A run goes on over gaps of up to two unchanged cells.
    const size_t first = i;
    size_t last = i;
    // The reach moves along with `last`: with cell 0 changed it looks as far as cell 3, and if
    // that one changed too, as far as cell 6.
    for (size_t k = i + 1; k < cells && k <= last + 3; ++k)
      if (changed(k)) last = k;
    std::string chars, attrs;
    for (size_t k = first; k <= last; ++k) {
      const uint8_t c = now[2 * k];
      host::AppendUtf8(chars, c == 0 ? U' ' : host::Cp437ToUnicode(c));
      // Two hex digits a cell, in step with one character a cell. A zero byte must therefore
      // become a space and not be left out.
      attrs.push_back(kHex[now[2 * k + 1] >> 4]);
      attrs.push_back(kHex[now[2 * k + 1] & 15]);
    }
    runs.push_back(json::array({first, chars, attrs}));
    i = last + 1;
  }
  return Dump({{"t", "screen"}, {"rows", rows}, {"runs", std::move(runs)}});
}

std::string CursorMessage(int col, int row, bool shown, int start, int end) {
  return Dump({{"t", "cursor"}, {"col", col}, {"row", row}, {"shown", shown}, {"start", start}, {"end", end}});
}

std::string EventMessage(const std::string& type) { return Dump({{"t", type}}); }

std::string EndedMessage(const std::string& type, int node, int code) {
  return Dump({{"t", type}, {"node", node}, {"code", code}});
}

std::string GoneMessage(int node, const std::string& why) {
  return Dump({{"t", "gone"}, {"node", node}, {"why", why}});
}

}  // namespace web
