#include "platform/host/console/console_server.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/timerfd.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <vector>

#include "platform/host/console/console_protocol.h"
#include "platform/host/console/peer_credentials.h"
#include "platform/host/console/socket_cleanup.h"
#include "platform/host/event_loop.h"
#include "platform/host/host_clocks.h"
#include "platform/host/text/cp437.h"
#include "platform/host/view/view_curses.h"
#include "platform/host/view/view_draw.h"
#include "platform/pc/video_bios.h"

namespace host::console {
namespace {

// Connections at once, viewer and watchers and those not yet said which.
// They are shared out so that the sysop's own console always finds a
// place: at most kMaxPending connections that have not yet said what they
// are (a new one pushes out the oldest), at most kMaxWatchers watchers, and
// the viewer's place, which a 'V' always takes.
constexpr size_t kMaxClients = 16;
constexpr size_t kMaxPending = 4;
constexpr size_t kMaxWatchers = kMaxClients - kMaxPending - 1;
// How long a connection has to say what it is; a console says it at once.
constexpr uint64_t kSayWhatUs = 3'000'000;
// Keys held for the PC before the viewer's socket is read again.
constexpr size_t kMaxQueuedKeys = 64;
// A watcher that reads nothing for this long a backlog is let go.
constexpr size_t kMaxBacklog = 256 * 1024;
// How long the end of the program waits for the last frame to leave.
constexpr int kEndFlushMs = 500;

enum class Role { Pending, Viewer, Watcher };

std::string Utf8Of(const std::string& cp437) {
  std::string out;
  for (unsigned char c : cp437) AppendUtf8(out, Cp437ToUnicode(c));
  return out;
}

bool FillAddress(const std::string& path, sockaddr_un* addr, std::string* error) {
  std::memset(addr, 0, sizeof *addr);
  addr->sun_family = AF_UNIX;
  if (path.size() >= sizeof addr->sun_path) {
    *error = "the path is longer than a Unix socket's " + std::to_string(sizeof addr->sun_path - 1) +
             " bytes";
    return false;
  }
  std::memcpy(addr->sun_path, path.c_str(), path.size());
  return true;
}

class Server;

struct Client : Waitable {
  Server* server = nullptr;
  int fd = -1;
  Role role = Role::Pending;
  uint64_t say_by_us = 0;  // a pending connection is let go past this
  FrameReader in;
  std::string out;
  bool closing = false;  // close once `out` has left
  std::vector<uint8_t> sent_cells;
  std::string sent_cursor;
  int Fd() const override;
  bool WantsWrite() const override { return !out.empty(); }
};

struct FdWaitable : Waitable {
  int fd = -1;
  bool armed = true;
  // True when the PC has work waiting that a wait must not hold up.
  std::function<bool()> work_waiting;
  bool BeforeWait() override { return work_waiting && work_waiting(); }
  // Set when a poll found the descriptor ready: a door waiting with nobody
  // attached makes no call on the socket but the poll it waits in anyway.
  bool ready = true;
  int Fd() const override { return armed ? fd : -1; }
  void Ready(short revents) override { ready = ready || revents != 0; }
};

class Server : public ConsoleServer {
 public:
  explicit Server(ServerOptions options) : options_(std::move(options)) {
    if (!options_.screen) options_.screen = [] { return pc::Screen(); };
    if (!options_.now_us) options_.now_us = MonotonicMicros;
  }
  ~Server() override {
    for (auto& c : clients_) CloseClient(*c);
    clients_.clear();
    RemoveWaitable(&listen_waitable_);
    RemoveWaitable(&timer_waitable_);
    if (listen_fd_ >= 0) ::close(listen_fd_);
    if (timer_waitable_.fd >= 0) ::close(timer_waitable_.fd);
    RemoveSocket();
  }

  bool Start(std::string* error);

  bool KeysFull() const { return keys_.size() >= kMaxQueuedKeys; }

  // pc::ScreenSink
  void ScreenChanged() override {
    dirty_ = true;
    if (viewer_ != nullptr) {
      SendFrameIfDue();
      FlushAll();
    }
  }
  void ToneStarted() override {
    if (viewer_ == nullptr || ended_) return;
    const uint64_t now = options_.now_us();
    if (!bell_rate_.Allowed(now)) return;
    bell_rate_.Used(now);
    AppendFrame(viewer_->out, kBell);
    FlushAll();
  }
  void Finish() override { Ended(0); }

  // pc::KeySource
  // The keys that Service() took from the viewer (the PC's pump serves it).
  bool Take(uint16_t* key) override {
    if (keys_.empty()) return false;
    *key = keys_.front();
    keys_.pop_front();
    return true;
  }

  // pc::ActivitySink
  void ActivityReported(const pc::Activity& a) override {
    ActivityReport r;
    r.kind = static_cast<uint8_t>(a.kind);
    r.seconds_left = static_cast<int32_t>(std::clamp<int64_t>(a.seconds_left, INT32_MIN, INT32_MAX));
    r.caller = Utf8Of(a.caller);
    r.reason = Utf8Of(a.reason);
    activity_ = ActivityPayload(r);
    for (auto& c : clients_)
      if (c->role != Role::Pending && !c->closing) AppendFrame(c->out, kActivityFrame, activity_);
    FlushAll();
  }

  void Service() override {
    if (ended_) return;
    ServiceTimer();
    Accept();
    for (auto& c : clients_) ReadFrom(*c);
    DropSilent();
    SendFrameIfDue();
    FlushAll();
  }

  void Ended(int code) override {
    if (ended_) return;
    if (viewer_ != nullptr && !viewer_->closing) ComposeFrame();
    for (auto& c : clients_) {
      if (c->closing || c->role == Role::Pending) continue;
      std::string p;
      PutI32(p, code);
      AppendFrame(c->out, kEnded, p);
    }
    ended_ = true;
    FlushAll();
    // The last frame and the word of the end, given a moment to leave: at
    // most kEndFlushMs for all of them together.
    const uint64_t give_up = MonotonicMicros() + static_cast<uint64_t>(kEndFlushMs) * 1000;
    for (auto& c : clients_) {
      while (c->fd >= 0 && !c->out.empty() && MonotonicMicros() < give_up) {
        pollfd p{c->fd, POLLOUT, 0};
        if (::poll(&p, 1, 10) > 0) Flush(*c);
      }
      CloseClient(*c);
    }
    clients_.clear();
    viewer_ = nullptr;
    RemoveWaitable(&listen_waitable_);
    RemoveWaitable(&timer_waitable_);
    if (listen_fd_ >= 0) ::close(listen_fd_);
    listen_fd_ = -1;
    RemoveSocket();
  }

  void RemoveSocket() override {
    if (!bound_) return;
    bound_ = false;
    // Only the socket this door made: a new door may already have its own.
    RemoveSocketIfStill(options_.path.c_str(), bound_dev_, bound_ino_);
    ForgetSocketForSignal();
  }

  bool SocketIdentity(dev_t* dev, ino_t* ino) const override {
    if (!bound_) return false;
    *dev = bound_dev_;
    *ino = bound_ino_;
    return true;
  }

  int Viewers() const override { return viewer_ != nullptr ? 1 : 0; }
  int Watchers() const override {
    int n = 0;
    for (auto& c : clients_) n += c->role == Role::Watcher && !c->closing;
    return n;
  }

 private:
  bool RemoveStale(std::string* error);
  void Accept();
  void DropSilent();
  size_t Count(Role role) const;
  void ReadFrom(Client& c);
  void OnFrame(Client& c, const Frame& f);
  void SendFrameIfDue();
  void ComposeFrame();
  void Flush(Client& c);
  void FlushAll();
  void CloseClient(Client& c);
  void ArmTimer(uint64_t due, uint64_t now);
  void ServiceTimer();

  ServerOptions options_;
  int listen_fd_ = -1;
  bool bound_ = false;
  dev_t bound_dev_ = 0;
  ino_t bound_ino_ = 0;
  bool ended_ = false;
  std::vector<std::unique_ptr<Client>> clients_;
  Client* viewer_ = nullptr;
  std::deque<uint16_t> keys_;
  std::string activity_;  // the last activity frame's payload, empty: none yet
  bool dirty_ = true;
  RateLimit frame_rate_{kDrawIntervalUs};
  RateLimit bell_rate_{kBellIntervalUs};
  FdWaitable listen_waitable_;
  FdWaitable timer_waitable_;
  uint64_t timer_due_ = 0;
};

int Client::Fd() const {
  if (fd < 0) return -1;
  // Keys wait in the socket while the PC has not taken those before.
  if (role == Role::Viewer && out.empty() && server->KeysFull()) return -1;
  return fd;
}

bool Server::RemoveStale(std::string* error) {
  struct stat st {};
  if (::lstat(options_.path.c_str(), &st) != 0) return true;
  if (!S_ISSOCK(st.st_mode)) {
    *error = options_.path + " exists and is not a socket";
    return false;
  }
  sockaddr_un addr;
  if (!FillAddress(options_.path, &addr, error)) return false;
  const int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (probe < 0) {
    *error = std::string("cannot make a socket: ") + std::strerror(errno);
    return false;
  }
  const int rc = ::connect(probe, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  const int connect_errno = errno;
  ::close(probe);
  if (rc == 0) {
    *error = "another running door serves its console on " + options_.path;
    return false;
  }
  if (connect_errno != ECONNREFUSED && connect_errno != ENOENT) {
    *error = "cannot tell whether " + options_.path + " is in use: " + std::strerror(connect_errno);
    return false;
  }
  // Left by a door that was killed: nobody listens on it any more.
  if (::unlink(options_.path.c_str()) != 0 && errno != ENOENT) {
    *error = "cannot replace the stale socket " + options_.path + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

bool Server::Start(std::string* error) {
  sockaddr_un addr;
  if (!FillAddress(options_.path, &addr, error) || !RemoveStale(error)) return false;
  listen_fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (listen_fd_ < 0) {
    *error = std::string("cannot make a socket: ") + std::strerror(errno);
    return false;
  }
  const mode_t mode = options_.group ? 0660 : 0600;
  // Never open to others, not even for the moment between bind and chmod.
  const mode_t old_mask = ::umask(0777 & ~mode);
  const int rc = ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  const int bind_errno = errno;
  ::umask(old_mask);
  if (rc != 0) {
    *error = "cannot listen on " + options_.path + ": " + std::strerror(bind_errno);
    return false;
  }
  struct stat st {};
  if (::lstat(options_.path.c_str(), &st) == 0) {
    bound_ = true;
    bound_dev_ = st.st_dev;
    bound_ino_ = st.st_ino;
  }
  if (options_.group && ::chown(options_.path.c_str(), static_cast<uid_t>(-1), *options_.group) != 0) {
    *error = "cannot give " + options_.path + " to the group: " + std::strerror(errno);
    return false;
  }
  if (::chmod(options_.path.c_str(), mode) != 0 || ::listen(listen_fd_, 8) != 0) {
    *error = "cannot listen on " + options_.path + ": " + std::strerror(errno);
    return false;
  }
  listen_waitable_.fd = listen_fd_;
  // Keys taken from the viewer while the PC pumped wait for its next look
  // at the keyboard, which the wait must not put off.
  listen_waitable_.work_waiting = [this] { return !keys_.empty(); };
  AddWaitable(&listen_waitable_);
  timer_waitable_.fd = ::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
  timer_waitable_.armed = false;
  AddWaitable(&timer_waitable_);
  return true;
}

void Server::Accept() {
  if (!listen_waitable_.ready) return;
  listen_waitable_.ready = false;
  for (;;) {
    const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) return;
    Peer peer;
    // Refused without a byte: nothing of the screen reaches another user.
    if (!ReadPeer(fd, &peer) || !PeerAllowed(peer, ::geteuid(), options_.group)) {
      ::close(fd);
      continue;
    }
    if (Count(Role::Pending) >= kMaxPending) {
      // The one that has had the longest to say what it is makes room.
      for (auto& c : clients_)
        if (c->fd >= 0 && c->role == Role::Pending) {
          CloseClient(*c);
          break;
        }
    }
    const uint64_t now = options_.now_us();
    auto c = std::make_unique<Client>();
    c->server = this;
    c->fd = fd;
    c->say_by_us = now + kSayWhatUs;
    ArmTimer(c->say_by_us, now);
    std::string hello;
    PutU8(hello, kProtocolVersion);
    PutText(hello, options_.node);
    AppendFrame(c->out, kHello, hello);
    AddWaitable(c.get());
    clients_.push_back(std::move(c));
  }
}

size_t Server::Count(Role role) const {
  size_t n = 0;
  for (auto& c : clients_) n += c->fd >= 0 && !c->closing && c->role == role;
  return n;
}

// Connections that have not said what they are in their time.
void Server::DropSilent() {
  const uint64_t now = options_.now_us();
  for (auto& c : clients_) {
    if (c->fd < 0 || c->role != Role::Pending) continue;
    if (now >= c->say_by_us)
      CloseClient(*c);
    else
      ArmTimer(c->say_by_us, now);
  }
}

void Server::ReadFrom(Client& c) {
  if (c.fd < 0 || c.closing) return;
  char buf[4096];
  for (;;) {
    if (c.role == Role::Viewer && KeysFull()) return;
    const ssize_t n = ::recv(c.fd, buf, sizeof buf, MSG_DONTWAIT);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    if (n <= 0) {
      // The console went away (a detach): the door goes on as it was.
      CloseClient(c);
      return;
    }
    c.in.Add(buf, static_cast<size_t>(n));
    Frame f;
    while (c.fd >= 0 && !c.closing && c.in.Next(&f)) OnFrame(c, f);
    if (c.fd < 0 || c.closing) return;
  }
}

void Server::OnFrame(Client& c, const Frame& f) {
  if (c.role == Role::Pending) {
    if (f.type == kView) {
      if (viewer_ != nullptr) {
        AppendFrame(viewer_->out, kTakenOver);
        viewer_->closing = true;
      }
      c.role = Role::Viewer;
      viewer_ = &c;
      c.sent_cells.clear();
      c.sent_cursor.clear();
      if (!activity_.empty()) AppendFrame(c.out, kActivityFrame, activity_);
      dirty_ = true;
      frame_rate_ = RateLimit(kDrawIntervalUs);
    } else if (f.type == kWatch) {
      if (Count(Role::Watcher) >= kMaxWatchers) {
        CloseClient(c);
        return;
      }
      c.role = Role::Watcher;
      if (!activity_.empty()) AppendFrame(c.out, kActivityFrame, activity_);
    } else {
      CloseClient(c);
    }
    return;
  }
  if (c.role == Role::Viewer && f.type == kKey) {
    PayloadReader r(f.payload);
    uint16_t key;
    if (r.U16(&key) && r.AtEnd()) keys_.push_back(key);
  }
}

void Server::ComposeFrame() {
  Client& v = *viewer_;
  const pc::ScreenState s = options_.screen();
  if (s.cells == nullptr || s.rows <= 0) return;
  const std::string cells = ScreenPayload(s.rows, v.sent_cells, s.cells);
  if (!cells.empty()) {
    AppendFrame(v.out, kScreen, cells);
    v.sent_cells.assign(s.cells, s.cells + static_cast<size_t>(s.rows) * kScreenColumns * 2);
  }
  std::string cursor;
  PutU8(cursor, static_cast<uint8_t>(s.cursor_col));
  PutU8(cursor, static_cast<uint8_t>(s.cursor_row));
  PutU8(cursor, s.cursor_shown ? 1 : 0);
  PutU8(cursor, s.cursor_start);
  PutU8(cursor, s.cursor_end);
  if (cursor != v.sent_cursor) {
    AppendFrame(v.out, kCursor, cursor);
    v.sent_cursor = cursor;
  }
  dirty_ = false;
}

// A frame goes out at most once per drawing interval, and only once the one
// before has left: a slow console gets fewer frames, never a backlog.
void Server::SendFrameIfDue() {
  if (viewer_ == nullptr || viewer_->closing || !dirty_ || ended_) return;
  if (!viewer_->out.empty()) return;  // written when the socket takes it
  const uint64_t now = options_.now_us();
  if (!frame_rate_.Allowed(now)) {
    ArmTimer(frame_rate_.NextAllowed(), now);
    return;
  }
  frame_rate_.Used(now);
  ComposeFrame();
}

void Server::Flush(Client& c) {
  while (c.fd >= 0 && !c.out.empty()) {
    const ssize_t n = ::send(c.fd, c.out.data(), c.out.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n > 0) {
      c.out.erase(0, static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (c.out.size() > kMaxBacklog) CloseClient(c);
      return;
    }
    CloseClient(c);
    return;
  }
  if (c.fd >= 0 && c.closing && c.out.empty()) CloseClient(c);
}

void Server::FlushAll() {
  for (auto& c : clients_) Flush(*c);
  // A viewer whose last frame just left may have a new one due.
  if (viewer_ != nullptr && viewer_->fd >= 0 && viewer_->out.empty() && dirty_ && !ended_) {
    const uint64_t now = options_.now_us();
    if (frame_rate_.Allowed(now)) {
      frame_rate_.Used(now);
      ComposeFrame();
      Flush(*viewer_);
    } else {
      ArmTimer(frame_rate_.NextAllowed(), now);
    }
  }
  clients_.erase(std::remove_if(clients_.begin(), clients_.end(),
                                [](const std::unique_ptr<Client>& c) { return c->fd < 0; }),
                 clients_.end());
}

void Server::CloseClient(Client& c) {
  if (c.fd < 0) return;
  RemoveWaitable(&c);
  ::close(c.fd);
  c.fd = -1;
  c.out.clear();
  if (viewer_ == &c) viewer_ = nullptr;
}

void Server::ArmTimer(uint64_t due, uint64_t now) {
  if (timer_waitable_.fd < 0) return;
  if (timer_due_ != 0 && timer_due_ <= due) return;
  const uint64_t delay = due > now ? due - now : 1;
  itimerspec spec{};
  spec.it_value.tv_sec = static_cast<time_t>(delay / 1'000'000);
  spec.it_value.tv_nsec = static_cast<long>(delay % 1'000'000) * 1000;
  if (::timerfd_settime(timer_waitable_.fd, 0, &spec, nullptr) == 0) {
    timer_due_ = due;
    timer_waitable_.armed = true;
  }
}

void Server::ServiceTimer() {
  if (timer_due_ == 0) return;
  uint64_t expirations = 0;
  if (::read(timer_waitable_.fd, &expirations, sizeof expirations) == sizeof expirations ||
      options_.now_us() >= timer_due_) {
    timer_due_ = 0;
    timer_waitable_.armed = false;
  }
}

}  // namespace

std::unique_ptr<ConsoleServer> ConsoleServer::Listen(ServerOptions options, std::string* error) {
  auto server = std::make_unique<Server>(std::move(options));
  if (!server->Start(error)) return nullptr;
  return server;
}

}  // namespace host::console
