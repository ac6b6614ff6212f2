#include "console/console_app.h"

#include <grp.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <vector>

#include "console/node_connection.h"
#include "console/watch_list.h"
#include "platform/host/console/console_screen_view.h"
#include "platform/host/event_loop.h"
#include "platform/host/host_clocks.h"
#include "platform/host/terminal_line.h"
#include "platform/host/view/view_curses.h"
#include "platform/host/view/view_keys.h"

namespace vconsole {
namespace {

constexpr uint8_t kDetachPrefix = 0x1D;  // Ctrl-]
constexpr uint16_t kUp = host::ExtendedKey(0x48);
constexpr uint16_t kDown = host::ExtendedKey(0x50);
constexpr uint8_t kEnter = 13;
constexpr uint8_t kEsc = 27;
// The list's time left counts down by itself; and a directory is looked at
// again this often for nodes that came or went.
constexpr int kWakeMs = 250;
constexpr uint64_t kRescanUs = 1'000'000;
// How long an attach waits for a door to take the connection and say hello.
constexpr int kAnswerWaitMs = 5000;

enum class AttachEnd { Detached, Ended, TakenOver, Lost };

// What the one terminal view shows: the list, or the attached node.
struct Shown {
  // ListScreen hands out a pointer into this buffer, so a new drawing must be followed by
  // ScreenChanged.
  std::vector<uint8_t> list_cells;
  // Not owned. Null means the list is shown; it must be cleared before the connection it points to
  // is destroyed.
  NodeConnection* node = nullptr;
  std::string footer;
};

host::console::ConsoleScreen ListScreen(const std::vector<uint8_t>& cells) {
  host::console::ConsoleScreen s;
  s.rows = kListRows;
  s.cursor_col = 1;
  s.cursor_row = 1;
  s.cursor_shown = false;
  s.cursor_start = 6;
  s.cursor_end = 7;
  s.cells = cells.data();
  return s;
}

std::unique_ptr<host::TerminalView> OpenView(Shown& shown, std::string* error) {
  host::CursesViewOptions options;
  options.screen = [&shown] {
    return host::console::ForTerminalView(shown.node != nullptr ? shown.node->Screen()
                                                               : ListScreen(shown.list_cells));
  };
  options.footer = [&shown] { return shown.footer; };
  return host::OpenCursesView("", std::move(options), error);
}

std::string NodeName(const NodeConnection& c, const std::string& fallback) {
  return c.Greeted() && !c.Node().empty() ? c.Node() : host::EscapedForTerminal(fallback);
}

// VANTOREL_CONSOLE_GROUP, as the door has it: the group whose members may
// serve a console this one attaches to.
bool ConsoleGroup(std::optional<gid_t>* group, std::string* error) {
  const char* v = std::getenv("VANTOREL_CONSOLE_GROUP");
  if (v == nullptr || *v == '\0') return true;
  if (const ::group* g = ::getgrnam(v)) {
    *group = g->gr_gid;
    return true;
  }
  char* end = nullptr;
  const unsigned long n = std::strtoul(v, &end, 10);
  if (*v >= '0' && *v <= '9' && end != nullptr && *end == '\0' && n <= 0x7FFFFFFF) {
    *group = static_cast<gid_t>(n);
    return true;
  }
  *error = "VANTOREL_CONSOLE_GROUP=" + host::EscapedForTerminal(v) + ": no such group";
  return false;
}

// The attached node in the view until it ends one way or another. Ctrl-]
// then q detaches; Ctrl-] twice sends one Ctrl-] to the door.
AttachEnd Attached(host::TerminalView& view, Shown& shown, NodeConnection& node,
                   WatchList* list = nullptr) {
  shown.node = &node;
  bool prefix = false;
  view.ScreenChanged();
  for (;;) {
    host::PollWaitables(kWakeMs);
    // The result is kept until the end of the round, so a last screen or bell that came along with
    // the end of the connection is still passed to the view.
    const bool alive = node.Service();
    if (list != nullptr) {
      // The list's own watcher connections go on being read while a door is attached; otherwise
      // their reports would pile up unread.
      bool paged = false;
      list->Service(&paged);
    }
    if (node.TakeScreenChanged()) view.ScreenChanged();
    if (node.TakeBell()) view.ToneStarted();
    uint16_t key;
    while (view.Take(&key)) {
      const bool is_prefix = (key & 0xFF) == kDetachPrefix;
      if (prefix) {
        // The prefix covers exactly one key. Ctrl-] then x sends only x: the first Ctrl-] is
        // swallowed, and a second one falls through to SendKey like any other key.
        prefix = false;
        if ((key & 0xFF) == 'q' || (key & 0xFF) == 'Q') {
          shown.node = nullptr;
          return AttachEnd::Detached;
        }
        node.SendKey(key);
      } else if (is_prefix) {
        prefix = true;
      } else {
        node.SendKey(key);
      }
    }
    // SendKey only queues, so this pushes the keys out now instead of after the next wait. A
    // connection lost here is noticed by the first Service of the next round.
    node.Service();
    if (!alive) {
      view.ScreenChanged();
      shown.node = nullptr;
      // Lost is what remains when the connection closed with neither a takeover nor an exit code
      // reported, so those two are asked first.
      if (node.TakenOver()) return AttachEnd::TakenOver;
      if (node.EndedWith()) return AttachEnd::Ended;
      return AttachEnd::Lost;
    }
  }
}

std::string Outcome(AttachEnd end, const NodeConnection& node, const std::string& name) {
  switch (end) {
    case AttachEnd::Detached:
      return "detached from node " + name + "; the door goes on";
    case AttachEnd::Ended:
      // Safe to dereference only because Attached returns Ended just when an exit code has
      // arrived.
      return "the door on node " + name + " has ended (exit code " +
             std::to_string(*node.EndedWith()) + ")";
    case AttachEnd::TakenOver:
      return "another console has taken over node " + name;
    case AttachEnd::Lost:
      return node.Greeted() ? "the connection to node " + name + " was lost"
                            : "the door on " + name + " refused this console";
  }
  return "";
}

}  // namespace

int RunAttach(const std::string& path) {
  std::string error;
  OpenOptions options;
  options.view = true;
  options.wait_ms = kAnswerWaitMs;
  if (!ConsoleGroup(&options.group, &error)) {
    std::fprintf(stderr, "vantorel-console: %s\n", error.c_str());
    return 64;
  }
  auto node = NodeConnection::Open(path, options, &error);
  if (node == nullptr) {
    std::fprintf(stderr, "vantorel-console: %s\n", error.c_str());
    return 1;
  }
  // The door's hello first: a door that refuses us says nothing at all, a
  // frozen one nothing either, but keeps the connection.
  bool open = true;
  const uint64_t give_up = host::MonotonicMicros() + static_cast<uint64_t>(kAnswerWaitMs) * 1000;
  while (open && !node->Greeted() && host::MonotonicMicros() < give_up) {
    host::PollWaitables(50);
    open = node->Service();
  }
  if (!node->Greeted()) {
    std::fprintf(stderr, "vantorel-console: %s: %s\n", host::EscapedForTerminal(path).c_str(),
                 open ? "the door does not answer" : "the door refused this console");
    return 1;
  }
  Shown shown;
  const std::string name = NodeName(*node, path);
  shown.footer = " Node " + name + "   Ctrl-] then q: detach";
  auto view = OpenView(shown, &error);
  if (view == nullptr) {
    std::fprintf(stderr, "vantorel-console: %s\n", error.c_str());
    return 1;
  }
  const AttachEnd end = Attached(*view, shown, *node);
  // The last screen the door sent stays until the terminal is put back.
  shown.node = node.get();
  view->Finish();
  std::fprintf(stderr, "vantorel-console: %s\n", Outcome(end, *node, name).c_str());
  return end == AttachEnd::Detached || end == AttachEnd::Ended ? 0 : 1;
}

int RunWatch(const std::string& dir) {
  std::optional<gid_t> group;
  std::string group_error;
  if (!ConsoleGroup(&group, &group_error)) {
    std::fprintf(stderr, "vantorel-console: %s\n", group_error.c_str());
    return 64;
  }
  WatchList list(dir, group);
  list.Rescan();
  Shown shown;
  int selected = 0;
  std::string notice;
  auto redraw = [&](uint64_t now) {
    const auto lines = list.Lines(now);
    if (selected >= static_cast<int>(lines.size())) selected = std::max(0, static_cast<int>(lines.size()) - 1);
    shown.list_cells = DrawWatchList(dir, lines, selected);
  };
  uint64_t now = host::MonotonicMicros();
  redraw(now);
  std::string error;
  auto view = OpenView(shown, &error);
  if (view == nullptr) {
    std::fprintf(stderr, "vantorel-console: %s\n", error.c_str());
    return 1;
  }
  uint64_t last_scan = now;
  for (;;) {
    host::PollWaitables(kWakeMs);
    now = host::MonotonicMicros();
    bool paged = false;
    list.Service(&paged);
    if (now - last_scan >= kRescanUs) {
      list.Rescan();
      last_scan = now;
    }
    if (paged) view->ToneStarted();
    uint16_t key;
    bool quit = false;
    std::string attach_path;
    while (view->Take(&key)) {
      const int count = static_cast<int>(list.Nodes().size());
      if (key == kUp && selected > 0) --selected;
      else if (key == kDown && selected + 1 < count) ++selected;
      else if ((key & 0xFF) == kEnter && selected < count) attach_path = list.Nodes()[static_cast<size_t>(selected)].path;
      else if ((key & 0xFF) == 'q' || (key & 0xFF) == 'Q' || (key & 0xFF) == kEsc) quit = true;
    }
    if (quit) break;
    if (!attach_path.empty()) {
      OpenOptions options;
      options.view = true;
      options.group = group;
      // Never waits: the list stays the sysop's while a door does not answer.
      auto node = NodeConnection::Open(attach_path, options, &error);
      if (node == nullptr) {
        shown.footer = " " + error;
      } else {
        const std::string name = std::to_string(NodeNumberOf(attach_path.substr(attach_path.rfind('/') + 1)));
        shown.footer = " Node " + name + "   Ctrl-] then q: back to the list";
        Attached(*view, shown, *node, &list);
        shown.footer.clear();
        list.Rescan();
        last_scan = host::MonotonicMicros();
      }
    }
    redraw(host::MonotonicMicros());
    view->ScreenChanged();
  }
  view->Finish();
  return 0;
}

}  // namespace vconsole
