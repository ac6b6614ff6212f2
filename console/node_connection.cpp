/*
 * Connects to a door's Unix socket, checks who serves it and turns the frames that arrive into
 * state the console can ask for. Open queues the first frame in out_; Service later sends that
 * queue, then reads until nothing is waiting and passes the decoded frames to OnFrame. OnFrame
 * stores what it learns in fields and raises change flags, which the Take methods in the header
 * clear. That state stays readable after the socket has closed.
 */
#include "console/node_connection.h"

#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "console/door_text.h"
#include "platform/host/console/peer_credentials.h"
#include "platform/host/host_clocks.h"
#include "platform/host/terminal_line.h"

namespace vconsole {

using namespace host::console;

namespace {

// The longest node name shown.
constexpr size_t kMaxNodeName = 40;

// A lookup that finds no entry can also return 0, so found is tested as well. Without a name the
// bare number is given, as in "uid 1000".
std::string UserName(uid_t uid) {
  passwd pw{};
  passwd* found = nullptr;
  char buf[4096];
  if (::getpwuid_r(uid, &pw, buf, sizeof buf, &found) == 0 && found != nullptr)
    return std::string(pw.pw_name) + " (uid " + std::to_string(uid) + ")";
  return "uid " + std::to_string(uid);
}

// Connects without waiting: a queue that is full is tried again until
// `wait_ms` have passed.
int ConnectWithin(const sockaddr_un& addr, int wait_ms, int* error) {
  // A negative wait counts as 0, which still allows one attempt; 250 ms puts the deadline 250000
  // microseconds ahead.
  const uint64_t give_up = host::MonotonicMicros() + static_cast<uint64_t>(std::max(wait_ms, 0)) * 1000;
  for (;;) {
    // Non-blocking, so that a full queue comes back as EAGAIN instead of holding the console
    // inside connect. Each attempt uses a new socket.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
      *error = errno;
      return -1;
    }
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0) return fd;
    int e = errno;
    if (e == EINPROGRESS) {
      // Not what a Unix socket does today, but handled as a socket would.
      const uint64_t now = host::MonotonicMicros();
      pollfd p{fd, POLLOUT, 0};
      // Compared first because the times are unsigned: past the deadline the subtraction would
      // wrap to a huge wait.
      const int left_ms = give_up > now ? static_cast<int>((give_up - now) / 1000) : 0;
      socklen_t len = sizeof e;
      if (::poll(&p, 1, left_ms) == 1 && ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &e, &len) == 0 && e == 0)
        return fd;
      // Still unfinished when the wait ended, so it is treated like a full queue and Open reports
      // Busy.
      if (e == EINPROGRESS) e = EAGAIN;
    }
    ::close(fd);
    if (e == EINTR) continue;
    if (e != EAGAIN || host::MonotonicMicros() >= give_up) {
      *error = e;
      return -1;
    }
    ::poll(nullptr, 0, 20);
  }
}

}  // namespace

NodeConnection::NodeConnection(int fd) : fd_(fd), opened_at_(host::MonotonicMicros()) {}

std::unique_ptr<NodeConnection> NodeConnection::Open(const std::string& path, const OpenOptions& options,
                                                     std::string* error, OpenFailure* failure) {
  // Takes the result when the caller passed no failure pointer, so the code below can write
  // through it untested.
  OpenFailure ignored;
  if (failure == nullptr) failure = &ignored;
  *failure = OpenFailure::Other;
  const std::string shown = host::EscapedForTerminal(path);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // The path must leave at least one byte of sun_path free: addr is zeroed, and that byte ends the
  // string.
  if (path.size() >= sizeof addr.sun_path) {
    *error = shown + ": the path is too long for a Unix socket";
    return nullptr;
  }
  std::memcpy(addr.sun_path, path.c_str(), path.size());
  int e = 0;
  const int fd = ConnectWithin(addr, options.wait_ms, &e);
  if (fd < 0) {
    if (e == ECONNREFUSED) {
      *failure = OpenFailure::NoDoor;
      *error = shown + ": no door is serving its console there";
    } else if (e == EAGAIN) {
      *failure = OpenFailure::Busy;
      *error = shown + ": the door does not answer (its console's queue stays full)";
    } else {
      *error = shown + ": " + std::strerror(e);
    }
    return nullptr;
  }
  // Whoever serves the socket sees the keys typed here and draws on this
  // terminal: a door of this user's, root's, or the console group's.
  host::console::Peer peer;
  // Checked before any frame is queued. A peer that cannot be read is refused just like a wrong
  // one.
  const bool known = host::console::ReadPeer(fd, &peer);
  if (!known || !host::console::PeerAllowed(peer, ::geteuid(), options.group)) {
    ::close(fd);
    *failure = OpenFailure::WrongPeer;
    *error = shown + (known ? ": served by " + UserName(peer.uid) +
                                  ", not by this user, root or the console group: refused"
                            : ": the system does not say who serves it: refused");
    return nullptr;
  }
  // The constructor is private, hence the plain new. From here the object owns fd, and its
  // destructor closes it.
  auto c = std::unique_ptr<NodeConnection>(new NodeConnection(fd));
  // Only queued here: WantsWrite stays true until Service has sent it.
  AppendFrame(c->out_, options.view ? kView : kWatch);
  host::AddWaitable(c.get());
  *failure = OpenFailure::None;
  return c;
}

NodeConnection::~NodeConnection() { Close(); }

// Unregisters while fd_ is still the open descriptor. The -1 makes a second call do nothing, such
// as the destructor's after Service has already closed.
void NodeConnection::Close() {
  if (fd_ < 0) return;
  host::RemoveWaitable(this);
  ::close(fd_);
  fd_ = -1;
}

void NodeConnection::SendKey(uint16_t key) {
  std::string p;
  PutU16(p, key);
  AppendFrame(out_, kKey, p);
}

bool NodeConnection::Service() {
  if (fd_ < 0) return false;
  // send may take only part of the queue; that part is erased and the rest keeps its order for the
  // next attempt.
  while (!out_.empty()) {
    const ssize_t n = ::send(fd_, out_.data(), out_.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n > 0) {
      out_.erase(0, static_cast<size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      break;
    } else {
      break;  // the reading side sees the end
    }
  }
  char buf[16384];
  for (;;) {
    const ssize_t n = ::recv(fd_, buf, sizeof buf, MSG_DONTWAIT);
    if (n > 0) {
      // A stream keeps no message borders: one read may bring several frames or a piece of one, so
      // bytes are gathered in in_ across reads.
      in_.Add(buf, static_cast<size_t>(n));
      Frame f;
      while (in_.Next(&f)) OnFrame(f);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
    // End of stream (0) or a real error. Frames decoded before it are already applied, so
    // EndedWith and TakenOver still answer after the false.
    Close();
    return false;
  }
}

void NodeConnection::OnFrame(const Frame& f) {
  PayloadReader r(f.payload);
  switch (f.type) {
    case kHello: {
      // The hello is the first word; another one later changes nothing.
      uint8_t version;
      std::string node;
      // greeted_ is set only when both fields could be read, so a malformed hello leaves room for
      // a good one.
      if (!greeted_ && r.U8(&version) && r.Text(&node)) {
        node_ = PrintableText(node, kMaxNodeName);
        greeted_ = true;
      }
      break;
    }
    case kScreen:
      if (ApplyScreen(f.payload, &rows_, &cells_)) screen_changed_ = true;
      break;
    case kCursor:
      if (ReadCursor(f.payload, &cursor_)) screen_changed_ = true;
      break;
    case kBell:
      bell_ = true;
      break;
    case kActivityFrame:
      if (ReadActivity(f.payload, &activity_)) {
        has_activity_ = true;
        // The arrival time is kept because the report's seconds are not updated here;
        // WatchList::Lines subtracts the time since.
        activity_at_ = host::MonotonicMicros();
        activity_changed_ = true;
      }
      break;
    case kTakenOver:
      taken_over_ = true;
      break;
    case kEnded: {
      int32_t code;
      // Only records the code. The connection itself closes when the socket reaches its end.
      if (r.I32(&code)) ended_ = code;
      break;
    }
    default:
      break;  // a later door may say more; what is not known is passed over
  }
}

// The cells are not copied: the pointer leads into cells_, so use it before the next Service call
// and while the connection lives. It is null until a screen has come.
ConsoleScreen NodeConnection::Screen() const {
  ConsoleScreen s;
  s.rows = rows_;
  s.cursor_col = cursor_.col;
  s.cursor_row = cursor_.row;
  s.cursor_shown = cursor_.shown;
  s.cursor_start = cursor_.start;
  s.cursor_end = cursor_.end;
  s.cells = rows_ > 0 ? cells_.data() : nullptr;
  return s;
}

}  // namespace vconsole
