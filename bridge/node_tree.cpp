/*
 * Prepares a node's private directories and holds its lock for as long as the NodeTree lives. The
 * state directory is checked and resolved first, then the node's root, then the lock is taken, and
 * the directories below the root are made only by the lock's holder. Which exception is thrown
 * steers FirstFree: NodeBusy and NodeUnusable move it to the next number, while a plain SetupError
 * ends the search. WriteFileAtomically stands apart and needs no lock.
 */
#include "bridge/node_tree.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bridge/setup_error.h"
#include "platform/host/terminal_line.h"

namespace bridge {
namespace {

// Reads errno, so it must be called before anything else can change it.
std::string Problem(const std::string& path, const std::string& what) {
  return host::EscapedForTerminal(path) + ": " + what + ": " + std::strerror(errno);
}

std::string Shown(const std::string& path) { return host::EscapedForTerminal(path); }

// A directory that others may write in is not the user's alone: another
// user could put a FIFO where a file is expected, or make a node's
// directory first.
void CheckOwnAndClosed(const std::string& path, const struct stat& st) {
  if (st.st_uid != geteuid()) throw SetupError(Shown(path) + ": the directory belongs to another user");
  // Only the write bits count: 0755 passes, 0775 is refused for its group bit.
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
    throw SetupError(Shown(path) + ": others can write in the directory (mode " + mode +
                     "); it must be writable by its owner alone (chmod go-w)");
  }
}

}  // namespace

std::string DefaultStateDirectory() {
  const char* xdg = std::getenv("XDG_STATE_HOME");
  // A relative or empty value is passed over and HOME is tried; a relative HOME is refused, since
  // the state would then depend on the working directory.
  if (xdg && xdg[0] == '/') return std::string(xdg) + "/vantorel";
  const char* home = std::getenv("HOME");
  if (!home || home[0] != '/')
    throw SetupError("no state directory: HOME is not set; give --state DIR");
  return std::string(home) + "/.local/state/vantorel";
}

void MakePrivateDirectory(const std::string& path, bool may_be_link) {
  if (path.empty()) throw SetupError("an empty directory name");
  std::vector<std::string> missing;
  // With a trailing slash, lstat would follow a symbolic link and report its target, so the link
  // test below would miss it.
  std::string p = path;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  // Walks up to the nearest name that exists, collecting the missing ones deepest first. For
  // "/a/b/c" with only "/a" there, the list is "/a/b/c", "/a/b"; the loop after it runs backwards
  // so that each parent is made before its child.
  for (std::string at = p; !at.empty();) {
    struct stat st;
    if (lstat(at.c_str(), &st) == 0) break;
    missing.push_back(at);
    size_t slash = at.find_last_of('/');
    if (slash == std::string::npos || slash == 0) break;
    at = at.substr(0, slash);
  }
  // EEXIST is no failure, because another process may have made the directory since the walk. What
  // stands at the final path is examined below in either case.
  for (auto it = missing.rbegin(); it != missing.rend(); ++it)
    if (mkdir(it->c_str(), 0700) != 0 && errno != EEXIST)
      throw SetupError(Problem(*it, "cannot make the directory"));
  struct stat st;
  if ((may_be_link ? stat(p.c_str(), &st) : lstat(p.c_str(), &st)) != 0)
    throw SetupError(Problem(p, "cannot look at the directory"));
  if (S_ISLNK(st.st_mode) || !S_ISDIR(st.st_mode))
    throw SetupError(Shown(p) + ": not a directory of its own (a symbolic link or a file is in the way)");
  // Only the directory itself is checked for owner and mode; parents that existed before are taken
  // as they are.
  CheckOwnAndClosed(p, st);
}

NodeTree::NodeTree(const std::string& state_dir, int node) : NodeTree(PrepareStateDirectory(state_dir), node, 0) {}

// The unnamed int only tells this constructor from the public one. The path must come from
// PrepareStateDirectory, which lets FirstFree resolve it once for all the nodes it tries.
NodeTree::NodeTree(const std::string& real_state_dir, int node, int) : state_(real_state_dir), node_(node) {
  root_ = state_ + "/node" + std::to_string(node);
  struct stat existing {};
  if (lstat(root_.c_str(), &existing) != 0) {
    // A node directory that cannot be made is the state directory's fault,
    // not the node's.
    MakePrivateDirectory(root_);
  } else {
    try {
      MakePrivateDirectory(root_);
    } catch (const SetupError& e) {
      throw NodeUnusable(e.what());
    }
  }
  std::string lock = root_ + "/lock";
  // O_NOFOLLOW refuses a symbolic link, and O_NONBLOCK keeps the open from waiting on a FIFO or
  // device; fstat then rejects whatever is not a regular file.
  lock_fd_ = open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0600);
  if (lock_fd_ < 0) throw NodeUnusable(Problem(lock, "cannot open the node's lock"));
  struct stat st {};
  if (fstat(lock_fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
    // The destructor does not run when a constructor throws, so each failure from here on closes
    // the descriptor itself.
    close(lock_fd_);
    lock_fd_ = -1;
    throw NodeUnusable(Shown(lock) + ": the node's lock is not a regular file");
  }
  // LOCK_NB makes a running node fail at once instead of waiting for its door to end.
  if (flock(lock_fd_, LOCK_EX | LOCK_NB) != 0) {
    close(lock_fd_);
    lock_fd_ = -1;
    throw NodeBusy(Shown(root_) + ": node " + std::to_string(node) + " is running already");
  }
  try {
    MakePrivateDirectory(root_ + "/BBS");
    MakePrivateDirectory(DoorDir());
  } catch (const SetupError& e) {
    close(lock_fd_);
    lock_fd_ = -1;
    throw NodeUnusable(e.what());
  }
}

std::string NodeTree::PrepareStateDirectory(const std::string& state_dir) {
  MakePrivateDirectory(state_dir, true);
  char real[PATH_MAX];
  // Resolved once, so later paths do not pass through a link that could be pointed elsewhere
  // meanwhile.
  if (!realpath(state_dir.c_str(), real)) throw SetupError(Problem(state_dir, "cannot resolve"));
  return real;
}

std::unique_ptr<NodeTree> NodeTree::FirstFree(const std::string& state_dir,
                                              std::vector<std::string>* passed_over) {
  const std::string real = PrepareStateDirectory(state_dir);
  for (int node = 1; node <= 255; ++node) {
    try {
      return std::unique_ptr<NodeTree>(new NodeTree(real, node, 0));
    } catch (const NodeBusy&) {
    } catch (const NodeUnusable& e) {
      if (passed_over) passed_over->push_back(e.what());
    }
  }
  throw NodeBusy(Shown(state_dir) + ": all nodes 1 to 255 are running or cannot be used");
}

NodeTree::~NodeTree() {
  // An flock belongs to the open file, not to one descriptor: a door that inherited it keeps the
  // node locked after this close.
  if (lock_fd_ >= 0) close(lock_fd_);
}

std::string NodeTree::ConfigFile() const { return root_ + "/BBS/CONFIG." + std::to_string(node_); }
std::string NodeTree::DoorDir() const { return root_ + "/BBS/PAGER"; }
std::string NodeTree::DoorFile() const { return DoorDir() + "/KVDOOR." + std::to_string(node_); }

void WriteFileAtomically(const std::string& path, const void* data, size_t size, unsigned mode) {
  std::string temp = path + ".XXXXXX";
  std::vector<char> name(temp.begin(), temp.end());
  name.push_back('\0');
  // Made in the target's own directory, because rename cannot cross file systems.
  int fd = mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) throw SetupError(Problem(path, "cannot make a temporary file beside it"));
  auto fail = [&](const char* what) {
    // close and unlink may overwrite errno, which the message still needs.
    int e = errno;
    close(fd);
    unlink(name.data());
    errno = e;
    throw SetupError(Problem(path, what));
  };
  const char* p = static_cast<const char*>(data);
  size_t left = size;
  while (left > 0) {
    ssize_t n = write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) fail("cannot write");
    p += n;
    left -= static_cast<size_t>(n);
  }
  // mkostemp makes the file with mode 0600; fchmod sets the wanted mode exactly, without the
  // umask.
  if (fchmod(fd, static_cast<mode_t>(mode)) != 0) fail("cannot set the mode");
  // Flushed before the rename, so that a crash does not leave the final name on content that never
  // reached the disk.
  if (fsync(fd) != 0) fail("cannot write to disk");
  if (close(fd) != 0) {
    unlink(name.data());
    throw SetupError(Problem(path, "cannot write"));
  }
  if (rename(name.data(), path.c_str()) != 0) {
    int e = errno;
    unlink(name.data());
    errno = e;
    throw SetupError(Problem(path, "cannot replace"));
  }
}

}  // namespace bridge
