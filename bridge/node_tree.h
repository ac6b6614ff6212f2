// The state directory and each node's DOS tree in it:
//
//   STATE/pages.log                  one line per page: when, node, caller, how it ended, reason
//   STATE/node<N>/                   drive C: of node N, the sysop's to look at
//   STATE/node<N>/BBS/CONFIG.<N>     the node configuration
//   STATE/node<N>/BBS/PAGER/         the door directory: KVDOOR.<N>, KVCAP<N>.CAP
//   STATE/node<N>/lock               held by the launcher and its door
//   STATE/node<N>/page-report        the page journal (bridge/page_journal.h)
//
// Directories are made for the user alone and must be real directories of
// that user (never symbolic links) that nobody else may write in, so nobody
// else can slip a file into a node's tree. A node's tree is locked while
// its door runs: two nodes never share a tree, and a node number started
// twice is refused.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bridge/setup_error.h"

namespace bridge {

// $XDG_STATE_HOME/vantorel, else ~/.local/state/vantorel.
std::string DefaultStateDirectory();

// A directory and its missing parents, the new ones with mode 0700; the
// directory itself must then be a real directory owned by this user and
// writable by nobody else (with
// `may_be_link`, a symbolic link to one, as systemd makes a state
// directory). Throws SetupError.
void MakePrivateDirectory(const std::string& path, bool may_be_link = false);

// A node whose door is running already.
class NodeBusy : public SetupError {
 public:
  using SetupError::SetupError;
};

// A node whose directory or lock cannot be used: another user's, open to
// others, not a directory.
class NodeUnusable : public SetupError {
 public:
  using SetupError::SetupError;
};

class NodeTree {
 public:
  NodeTree(const std::string& state_dir, int node);  // throws NodeBusy, NodeUnusable, SetupError
  // The lowest node from 1 to 255 that is not running and can be used;
  // what was wrong with each node passed over goes to `passed_over`.
  // Throws NodeBusy when there is none.
  static std::unique_ptr<NodeTree> FirstFree(const std::string& state_dir,
                                             std::vector<std::string>* passed_over = nullptr);
  // The state directory made or checked, as a path without links. Throws
  // SetupError.
  static std::string PrepareStateDirectory(const std::string& state_dir);
  ~NodeTree();
  NodeTree(const NodeTree&) = delete;
  NodeTree& operator=(const NodeTree&) = delete;

  const std::string& StateDir() const { return state_; }
  int Node() const { return node_; }
  const std::string& Root() const { return root_; }     // drive C:
  std::string ConfigFile() const;                        // BBS/CONFIG.<N>
  std::string DoorDir() const;                           // BBS/PAGER
  std::string DoorFile() const;                          // BBS/PAGER/KVDOOR.<N>
  std::string PageLog() const { return state_ + "/pages.log"; }
  std::string PageJournal() const { return root_ + "/page-report"; }
  // The descriptor that holds the node's lock; the door inherits it, so
  // that the node stays locked as long as the door runs.
  int LockFd() const { return lock_fd_; }

 private:
  NodeTree(const std::string& real_state_dir, int node, int);

  std::string state_, root_;
  int node_;
  int lock_fd_ = -1;
};

// Replace a file by new content: a temporary file beside it, written and
// flushed, then renamed over it, so a reader sees the old or the new file,
// never half of one. Throws SetupError.
void WriteFileAtomically(const std::string& path, const void* data, size_t size, unsigned mode);

}  // namespace bridge
