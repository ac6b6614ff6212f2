#include "platform/host/link/link_fd.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace host {
namespace {

bool IsSocket(int fd) {
  struct stat st;
  return fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode);
}

bool WouldBlock(int err) { return err == EAGAIN || err == EWOULDBLOCK || err == EINTR; }

// How long the end waits for a terminal whose output does not move (a
// serial line held by flow control) before its modes are put back anyway.
constexpr int kDrainStallMillis = 2000;
constexpr int kDrainCheckMillis = 10;

// Wait until the terminal has sent what it holds, as TCSADRAIN would, but
// not on a line that sends nothing: after kDrainStallMillis without a byte
// leaving, the end goes on.
void DrainTerminal(int fd) {
  int left = -1;
  int still = 0;
  for (;;) {
    int queued = 0;
    if (ioctl(fd, TIOCOUTQ, &queued) != 0 || queued <= 0) return;
    if (queued != left) {
      left = queued;
      still = 0;
    } else if ((still += kDrainCheckMillis) >= kDrainStallMillis) {
      return;
    }
    poll(nullptr, 0, kDrainCheckMillis);
  }
}

}  // namespace

void MakeRaw(termios* modes) {
  cfmakeraw(modes);
  modes->c_cc[VMIN] = 1;
  modes->c_cc[VTIME] = 0;
}

void SetNonBlocking(int fd) {
  const int flags = fcntl(fd, F_GETFL);
  if (flags >= 0) fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

FdTransport::FdTransport(int in_fd, int out_fd, Ownership ownership, std::string remove_at_end)
    : in_fd_(in_fd), out_fd_(out_fd), ownership_(ownership),
      remove_at_end_(std::move(remove_at_end)) {
  in_socket_ = IsSocket(in_fd_);
  out_socket_ = IsSocket(out_fd_);
  // Writing to a pipe or terminal whose reader is gone must end the carrier,
  // not the program. Sockets use MSG_NOSIGNAL instead.
  if (!in_socket_ || !out_socket_) signal(SIGPIPE, SIG_IGN);
  // Save every descriptor's state before changing any, so that a terminal
  // that is both input and output gets its own first modes back.
  int fds[2] = {in_fd_, out_fd_};
  for (int fd : fds) {
    if (saved_count_ == 1 && saved_[0].fd == fd) continue;
    Saved& s = saved_[saved_count_++];
    s.fd = fd;
    s.flags = fcntl(fd, F_GETFL);
    s.had_termios = isatty(fd) && tcgetattr(fd, &s.modes) == 0;
  }
  for (int i = 0; i < saved_count_; ++i) Prepare(saved_[i].fd);
}

FdTransport::~FdTransport() { Release(); }

void FdTransport::Prepare(int fd) {
  // Sockets are read and written with MSG_DONTWAIT, which leaves the BBS's
  // descriptor as it is; anything else has to be switched to non-blocking.
  if (!IsSocket(fd)) SetNonBlocking(fd);
  // A terminal passes the caller's keys one by one and the door's bytes as
  // they are: the door echoes and ends its lines itself.
  termios modes;
  if (isatty(fd) && tcgetattr(fd, &modes) == 0) {
    MakeRaw(&modes);
    tcsetattr(fd, TCSANOW, &modes);
  }
}

void FdTransport::NoticeHangUp() {
  if (!connected_) return;
  pollfd p{in_fd_, POLLRDHUP, 0};
  if (poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR))) connected_ = false;
}

size_t FdTransport::Receive(uint8_t* buf, size_t max) {
  if (!readable_ || max == 0) return 0;
  ssize_t n = in_socket_ ? recv(in_fd_, buf, max, MSG_DONTWAIT) : read(in_fd_, buf, max);
  if (n > 0) return static_cast<size_t>(n);
  if (n < 0 && WouldBlock(errno)) return 0;
  // End of file, a reset, a hang-up (EIO on a terminal whose other side is gone).
  Lost();
  return 0;
}

size_t FdTransport::Send(const uint8_t* buf, size_t n) {
  if (!connected_) return n;
  if (n == 0) return 0;
  ssize_t w = out_socket_ ? send(out_fd_, buf, n, MSG_DONTWAIT | MSG_NOSIGNAL)
                          : write(out_fd_, buf, n);
  if (w >= 0) return static_cast<size_t>(w);
  if (WouldBlock(errno)) return 0;
  Lost();
  return n;
}

void FdTransport::HangUp() {
  if (!readable_) return;
  connected_ = readable_ = false;
  if (ownership_ == Ownership::Own) {
    Release();
  } else if (in_socket_) {
    shutdown(in_fd_, SHUT_RDWR);
    if (out_fd_ != in_fd_ && out_socket_) shutdown(out_fd_, SHUT_RDWR);
  }
}

void FdTransport::Finish() { Release(); }

void FdTransport::Release() {
  if (released_) return;
  released_ = true;
  connected_ = readable_ = false;
  if (ownership_ == Ownership::Own) {
    close(in_fd_);
    if (out_fd_ != in_fd_) close(out_fd_);
    if (!remove_at_end_.empty()) unlink(remove_at_end_.c_str());
    return;
  }
  // The BBS takes the caller back: its descriptors as it left them, once
  // what a terminal still holds has gone out.
  for (int i = saved_count_; i-- > 0;) {
    const Saved& s = saved_[i];
    if (s.had_termios) {
      DrainTerminal(s.fd);
      tcsetattr(s.fd, TCSANOW, &s.modes);
    }
    if (s.flags >= 0) fcntl(s.fd, F_SETFL, s.flags);
  }
}

std::unique_ptr<LinkTransport> OpenStdioTransport(std::string* error) {
  for (int fd : {0, 1}) {
    if (fcntl(fd, F_GETFD) < 0) {
      *error = std::string("standard ") + (fd == 0 ? "input" : "output") + " is not open";
      return nullptr;
    }
  }
  return std::make_unique<FdTransport>(0, 1, FdTransport::Ownership::HandedOver);
}

std::unique_ptr<LinkTransport> OpenInheritedFdTransport(int fd, std::string* error) {
  int flags = fcntl(fd, F_GETFL);
  if (flags < 0) {
    *error = "descriptor " + std::to_string(fd) + " is not open";
    return nullptr;
  }
  if ((flags & O_ACCMODE) != O_RDWR) {
    *error = "descriptor " + std::to_string(fd) +
             " is not open for both reading and writing";
    return nullptr;
  }
  // A caller is on a socket or a terminal line. A file open for both ways
  // would be read as the caller's keys and have the door's output appended;
  // a FIFO would give the door its own output back.
  struct stat st;
  if (fstat(fd, &st) != 0) {
    *error = "descriptor " + std::to_string(fd) + ": " + std::strerror(errno);
    return nullptr;
  }
  if (!S_ISSOCK(st.st_mode) && !S_ISCHR(st.st_mode)) {
    const char* what = S_ISREG(st.st_mode) ? "a regular file" : S_ISDIR(st.st_mode) ? "a directory"
                       : S_ISFIFO(st.st_mode) ? "a FIFO" : "a block device";
    *error = "descriptor " + std::to_string(fd) + " is " + what + ", not a socket or terminal";
    return nullptr;
  }
  return std::make_unique<FdTransport>(fd, fd, FdTransport::Ownership::HandedOver);
}

}  // namespace host
