// One connection of vantorel-console to a door's local console socket: as
// its viewer (the screen, the speaker, keys back) or as a watcher (the
// activity only). The protocol: platform/host/console/console_protocol.h.
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/host/console/console_protocol.h"
#include "platform/host/event_loop.h"

namespace vconsole {

struct OpenOptions {
  bool view = false;  // the viewer, else a watcher
  // How long a door whose console queue is full (a frozen door, or one that
  // many connect to at once) is tried again; 0: once.
  int wait_ms = 0;
  // Besides this console's own user and root, the user a door may run as is
  // one of this group (VANTOREL_CONSOLE_GROUP, as for the door).
  std::optional<gid_t> group;
};

enum class OpenFailure { None, NoDoor, Busy, WrongPeer, Other };

class NodeConnection : public host::Waitable {
 public:
  // nullptr, *error and *failure when no door this console may trust
  // answers on the path. Never waits longer than options.wait_ms.
  static std::unique_ptr<NodeConnection> Open(const std::string& path, const OpenOptions& options,
                                              std::string* error, OpenFailure* failure = nullptr);
  ~NodeConnection() override;
  NodeConnection(const NodeConnection&) = delete;
  NodeConnection& operator=(const NodeConnection&) = delete;

  int Fd() const override { return fd_; }
  bool WantsWrite() const override { return !out_.empty(); }

  // Reads and writes what is ready, never waiting. False once the
  // connection is gone (the door ended, took the view away, refused it).
  bool Service();
  void SendKey(uint16_t key);

  // What the door has said so far. The node's name as the door gave it in
  // its hello, made safe for the terminal (PrintableText).
  bool Greeted() const { return greeted_; }
  const std::string& Node() const { return node_; }
  // Monotonic microseconds when the connection was made.
  uint64_t OpenedAt() const { return opened_at_; }
  bool HasScreen() const { return rows_ > 0; }
  host::console::ConsoleScreen Screen() const;
  bool HasActivity() const { return has_activity_; }
  const host::console::ActivityReport& Activity() const { return activity_; }
  // Monotonic microseconds when the activity came (its seconds count from then).
  uint64_t ActivityAt() const { return activity_at_; }
  std::optional<int> EndedWith() const { return ended_; }
  bool TakenOver() const { return taken_over_; }
  // True once after the screen or the cursor changed, after a bell, after
  // a new activity.
  bool TakeScreenChanged() { return Take(screen_changed_); }
  bool TakeBell() { return Take(bell_); }
  bool TakeActivityChanged() { return Take(activity_changed_); }

 private:
  explicit NodeConnection(int fd);
  static bool Take(bool& flag) {
    const bool was = flag;
    flag = false;
    return was;
  }
  void OnFrame(const host::console::Frame& f);
  void Close();

  int fd_ = -1;
  std::string out_;
  host::console::FrameReader in_;
  bool greeted_ = false;
  uint64_t opened_at_ = 0;
  std::string node_;
  int rows_ = 0;
  std::vector<uint8_t> cells_;
  host::console::CursorReport cursor_;
  bool has_activity_ = false;
  host::console::ActivityReport activity_;
  uint64_t activity_at_ = 0;
  std::optional<int> ended_;
  bool taken_over_ = false;
  bool screen_changed_ = false, bell_ = false, activity_changed_ = false;
};

}  // namespace vconsole
