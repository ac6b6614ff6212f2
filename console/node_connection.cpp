#include "console/node_connection.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/host/host_clocks.h"

namespace vconsole {

using namespace host::console;

std::unique_ptr<NodeConnection> NodeConnection::Open(const std::string& path, bool view, std::string* error) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (path.size() >= sizeof addr.sun_path) {
    *error = path + ": the path is too long for a Unix socket";
    return nullptr;
  }
  std::memcpy(addr.sun_path, path.c_str(), path.size());
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    *error = std::string("cannot make a socket: ") + std::strerror(errno);
    return nullptr;
  }
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    const int e = errno;
    ::close(fd);
    if (e == ECONNREFUSED)
      *error = path + ": no door is serving its console there";
    else
      *error = path + ": " + std::strerror(e);
    return nullptr;
  }
  auto c = std::unique_ptr<NodeConnection>(new NodeConnection(fd));
  AppendFrame(c->out_, view ? kView : kWatch);
  host::AddWaitable(c.get());
  return c;
}

NodeConnection::~NodeConnection() { Close(); }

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
      in_.Add(buf, static_cast<size_t>(n));
      Frame f;
      while (in_.Next(&f)) OnFrame(f);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
    Close();
    return false;
  }
}

void NodeConnection::OnFrame(const Frame& f) {
  PayloadReader r(f.payload);
  switch (f.type) {
    case kHello: {
      uint8_t version;
      if (r.U8(&version) && r.Text(&node_)) greeted_ = true;
      break;
    }
    case kScreen:
      if (ApplyScreen(f.payload, &rows_, &cells_)) screen_changed_ = true;
      break;
    case kCursor: {
      uint8_t col, row, shown, start, end;
      if (r.U8(&col) && r.U8(&row) && r.U8(&shown) && r.U8(&start) && r.U8(&end)) {
        cursor_col_ = col;
        cursor_row_ = row;
        cursor_shown_ = shown != 0;
        cursor_start_ = start;
        cursor_end_ = end;
        screen_changed_ = true;
      }
      break;
    }
    case kBell:
      bell_ = true;
      break;
    case kActivityFrame:
      if (ReadActivity(f.payload, &activity_)) {
        has_activity_ = true;
        activity_at_ = host::MonotonicMicros();
        activity_changed_ = true;
      }
      break;
    case kTakenOver:
      taken_over_ = true;
      break;
    case kEnded: {
      int32_t code;
      if (r.I32(&code)) ended_ = code;
      break;
    }
    default:
      break;  // a later door may say more; what is not known is passed over
  }
}

ConsoleScreen NodeConnection::Screen() const {
  ConsoleScreen s;
  s.rows = rows_;
  s.cursor_col = cursor_col_;
  s.cursor_row = cursor_row_;
  s.cursor_shown = cursor_shown_;
  s.cursor_start = cursor_start_;
  s.cursor_end = cursor_end_;
  s.cells = rows_ > 0 ? cells_.data() : nullptr;
  return s;
}

}  // namespace vconsole
