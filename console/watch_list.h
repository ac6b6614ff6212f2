// The watch list: every node whose door serves its console in a directory
// (DIR/node<N>.sock), a line each with the caller, the time left and what
// the door is doing, drawn as a PC text screen for the terminal view.
#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "console/node_connection.h"

namespace vconsole {

struct WatchedNode {
  std::string path;
  int number = 0;  // from the file name
  std::unique_ptr<NodeConnection> connection;
  // The door's console queue was full at the last try (a frozen door): no
  // connection, tried again at the next look at the directory.
  bool busy = false;
  bool paging = false;  // the last activity was paging
};

// What one line says, kept free of the connection for testing.
struct NodeLine {
  int number = 0;
  std::string caller;   // UTF-8
  int64_t seconds_left = -1;  // -1: not known yet
  uint8_t activity = 0;
  std::string reason;   // UTF-8
  bool known = false;   // the door has said what it is doing
  bool answering = true;  // false: the door does not answer (yet)
};

constexpr int kListRows = 25;
constexpr int kFirstNodeRow = 4;  // 1-based screen row of the first node
constexpr int kNodesShown = kListRows - kFirstNodeRow - 1;
// A door that has not said its hello this long after the connection is
// shown as not answering.
constexpr uint64_t kHelloDueUs = 3'000'000;

// The list screen: rows * 160 bytes of character and attribute.
std::vector<uint8_t> DrawWatchList(const std::string& dir, const std::vector<NodeLine>& lines,
                                   int selected);
// "idle", "waiting for the reason", "PAGING: reason", "in chat", "not
// answering".
std::string StateText(const NodeLine& line);
// "12:05" (minutes and seconds), "1:02:03" past an hour, "" unknown.
std::string TimeLeftText(int64_t seconds);

class WatchList {
 public:
  // `group`: the console group doors may run as (OpenOptions).
  explicit WatchList(std::string dir, std::optional<gid_t> group = std::nullopt)
      : dir_(std::move(dir)), group_(group) {}
  const std::string& Dir() const { return dir_; }

  // Looks at the directory again: sockets that appeared are watched, those
  // gone (and doors that ended) are dropped. Never waits on a door: one
  // whose queue is full is listed as not answering and tried again at the
  // next look. True when the set changed.
  bool Rescan();
  // Serves every connection; true when a line may show something new.
  // *paged: a node started paging.
  bool Service(bool* paged);
  std::vector<NodeLine> Lines(uint64_t now_us) const;
  const std::vector<WatchedNode>& Nodes() const { return nodes_; }

 private:
  std::string dir_;
  std::optional<gid_t> group_;
  std::vector<WatchedNode> nodes_;
};

// The node number of a name "node<N>.sock", or -1.
int NodeNumberOf(const std::string& name);

}  // namespace vconsole
