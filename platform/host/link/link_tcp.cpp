#include "platform/host/link/link_tcp.h"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "platform/host/link/link_fd.h"

namespace host {
namespace {

std::string Where(const std::string& host, int port) {
  bool v6 = host.find(':') != std::string::npos;
  return (v6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

// How long the end of the program waits for the caller to close its side
// after the last bytes: long enough for a client that closes when the
// connection ends, short enough not to hold up the end of a program whose
// caller keeps the connection open until then.
constexpr int kCloseMillis = 200;

// A connection the program made itself ends in order at the end of the
// program. A socket closed with input still unread (keys the caller typed
// ahead of the door) is reset instead, and the reset throws away what has
// not reached the caller yet. So the end of the door's output is marked
// first, what the caller sends meanwhile is taken and dropped, and the
// socket is closed once the caller has closed its side (or after a moment).
class TcpTransport : public FdTransport {
 public:
  explicit TcpTransport(int fd) : FdTransport(fd, fd, Ownership::Own) {}

  void Finish() override {
    if (Connected()) EndInOrder(in_fd());
    FdTransport::Finish();
  }

 private:
  static void EndInOrder(int fd) {
    shutdown(fd, SHUT_WR);
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(kCloseMillis);
    char buf[4096];
    for (;;) {
      const ssize_t n = recv(fd, buf, sizeof buf, MSG_DONTWAIT);
      if (n == 0) return;  // the caller has closed its side
      if (n > 0) continue;
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) return;
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) return;
      pollfd p{fd, POLLIN, 0};
      poll(&p, 1, static_cast<int>(left));
    }
  }
};

// A connected socket as a link, non-blocking and without Nagle's delay. The
// driver hands over one character at a time, as a line would; held back
// behind an unacknowledged segment, the rest of an echo such as "\b \b"
// would wait for the caller's delayed acknowledgement (tens of
// milliseconds), so every character leaves at once instead.
std::unique_ptr<LinkTransport> Connection(int fd) {
  SetNonBlocking(fd);
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return std::make_unique<TcpTransport>(fd);
}

addrinfo* Resolve(const std::string& host, int port, bool passive, std::string* error) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV | (passive ? AI_PASSIVE : 0);
  addrinfo* list = nullptr;
  int rc = getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &list);
  if (rc != 0) {
    *error = "cannot resolve " + Where(host, port) + ": " + gai_strerror(rc);
    return nullptr;
  }
  return list;
}

}  // namespace

std::unique_ptr<LinkTransport> ListenForCaller(const std::string& host, int port,
                                               std::string* error) {
  addrinfo* list = Resolve(host, port, true, error);
  if (!list) return nullptr;
  int listener = -1;
  int last_error = 0;
  for (addrinfo* a = list; a && listener < 0; a = a->ai_next) {
    int fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) {
      last_error = errno;
      continue;
    }
    int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (bind(fd, a->ai_addr, a->ai_addrlen) == 0 && listen(fd, 1) == 0) {
      listener = fd;
    } else {
      last_error = errno;
      close(fd);
    }
  }
  freeaddrinfo(list);
  if (listener < 0) {
    *error = "cannot listen on " + Where(host, port) + ": " + std::strerror(last_error);
    return nullptr;
  }
  int caller;
  do {
    caller = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  } while (caller < 0 && (errno == EINTR || errno == ECONNABORTED));
  int accept_error = errno;
  close(listener);
  if (caller < 0) {
    *error = "cannot accept a caller on " + Where(host, port) + ": " + std::strerror(accept_error);
    return nullptr;
  }
  return Connection(caller);
}

std::unique_ptr<LinkTransport> ConnectOut(const std::string& host, int port, std::string* error) {
  addrinfo* list = Resolve(host, port, false, error);
  if (!list) return nullptr;
  int connected = -1;
  int last_error = 0;
  for (addrinfo* a = list; a && connected < 0; a = a->ai_next) {
    int fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) {
      last_error = errno;
      continue;
    }
    int rc;
    do {
      rc = connect(fd, a->ai_addr, a->ai_addrlen);
    } while (rc < 0 && errno == EINTR);
    if (rc == 0 || errno == EISCONN) {
      connected = fd;
    } else {
      last_error = errno;
      close(fd);
    }
  }
  freeaddrinfo(list);
  if (connected < 0) {
    *error = "cannot connect to " + Where(host, port) + ": " + std::strerror(last_error);
    return nullptr;
  }
  return Connection(connected);
}

}  // namespace host
