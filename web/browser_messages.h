// The messages between vantorel-web and its page, as JSON text over the
// WebSocket. From the page:
//   {"t":"attach","node":N}   view node N (taking the view from any console)
//   {"t":"detach"}            back to the list; the door goes on as it was
//   {"t":"key","k":NAME}      a PC key by name: F1..F10, Shift-F1.., Ctrl-F1..,
//                             Alt-F1.., Alt-A..Alt-Z, Ctrl-A..Ctrl-Z, Esc,
//                             Enter, Backspace, Tab, Up, Down, Left, Right,
//                             Home, End, PgUp, PgDn, Ins, Del
//   {"t":"text","s":TEXT}     characters typed, each its PC key (CP437)
// To the page: "list", "attached", "screen", "cursor", "bell", "taken",
// "ended", "gone", "nodeEnded" (web/files/app.js reads them).
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/host/console/console_protocol.h"

namespace web {

constexpr size_t kMaxMessage = 4096;

struct PageMessage {
  enum Kind { kAttach, kDetach, kKeys } kind = kDetach;
  int node = 0;
  std::vector<uint16_t> keys;  // for kKeys
};

// Nothing when the text is not a message of the page's (the connection is
// then closed).
std::optional<PageMessage> ReadPageMessage(const std::string& text);
// The PC key of a name, 0 when there is none.
uint16_t NamedKey(const std::string& name);

struct ListEntry {
  int node = 0;
  bool known = false;
  host::console::ActivityReport activity;
  int64_t seconds_left = -1;  // as of now
};
std::string ListMessage(const std::vector<ListEntry>& nodes);
std::string AttachedMessage(int node);
// Every cell of `now` that differs from `before` (all when before is empty),
// as runs of [first cell, characters, attributes in hex].
std::string ScreenMessage(int rows, const std::vector<uint8_t>& before, const std::vector<uint8_t>& now);
std::string CursorMessage(int col, int row, bool shown, int start, int end);
std::string EventMessage(const std::string& type);
std::string EndedMessage(const std::string& type, int node, int code);
std::string GoneMessage(int node, const std::string& why);

}  // namespace web
