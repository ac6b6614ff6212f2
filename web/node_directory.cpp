/*
 * Keeps the list of running doors by watching a directory for their sockets. Start sets up
 * inotify, scans for sockets already there and then reads events; a socket name with a valid node
 * number gets a Watcher, which connects, sends a watch frame and reads frames from then on. A door
 * is listed once its hello has arrived, and its later frames update the entry or end it. Drop
 * takes single watchers out of the map, and on_change and on_ended tell the owner. The callbacks
 * run in the io_context and share the map without a lock, so the object has to be used from the
 * thread that runs it.
 */
#include "web/node_directory.h"

#include <dirent.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace web {

namespace asio = boost::asio;
using local_socket = asio::local::stream_protocol::socket;
using namespace host::console;

namespace {
// A socket appears at bind and answers from listen, a moment later.
constexpr int kConnectTries = 40;
// Forty tries have 39 pauses between them, 39 * 25 ms = 975 ms, so a socket that refuses at once
// is given up after about a second.
constexpr auto kConnectRetry = std::chrono::milliseconds(25);
}  // namespace

// A frame starts with its type byte, so the first byte received is enough to refuse a stranger.
// Later reads may start in the middle of a frame, which is why they are not judged here.
bool NotAHello(size_t received_before, const char* bytes, size_t n) {
  return received_before == 0 && n > 0 && static_cast<uint8_t>(bytes[0]) != kHello;
}

// Shared by the map and by the handlers still pending, so it outlives its removal from the map
// until the last of them has run. Those handlers look at `gone` first and do nothing more when it
// is set.
struct NodeDirectory::Watcher {
  explicit Watcher(asio::io_context& io) : socket(io), retry(io) {}
  int node = 0;
  local_socket socket;
  asio::steady_timer retry;
  int tries = 0;
  FrameReader in;
  std::array<char, 8192> buf{};
  bool greeted = false, known = false;
  ActivityReport activity;
  std::chrono::steady_clock::time_point at;
  bool gone = false;
  size_t received = 0;  // before the hello
};

int NodeOfSocketName(const std::string& name) {
  // "node", one to three digits and ".sock" make 10 to 12 characters.
  if (name.size() < 10 || name.size() > 12 || name.compare(0, 4, "node") != 0 ||
      name.compare(name.size() - 5, 5, ".sock") != 0)
    return -1;
  const std::string digits = name.substr(4, name.size() - 9);
  // Refusing a leading zero leaves one name to a node: node07.sock is not taken for node 7.
  if (digits.empty() || digits[0] == '0') return -1;
  int n = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return -1;
    n = n * 10 + (c - '0');
  }
  return n >= 1 && n <= 255 ? n : -1;
}

NodeDirectory::NodeDirectory(asio::io_context& io, std::string dir) : io_(io), dir_(std::move(dir)), events_(io) {}

NodeDirectory::~NodeDirectory() {
  for (auto& [n, w] : watchers_) {
    // Closing cancels the pending operations, but their handlers may still run after this object
    // is gone. The mark makes them return before they touch `this`.
    w->gone = true;
    boost::system::error_code ec;
    w->socket.close(ec);
    w->retry.cancel();
  }
}

bool NodeDirectory::Start(std::string* error) {
  inotify_fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (inotify_fd_ < 0) {
    *error = std::string("inotify: ") + std::strerror(errno);
    return false;
  }
  if (::inotify_add_watch(inotify_fd_, dir_.c_str(),
                          IN_CREATE | IN_MOVED_TO | IN_DELETE | IN_MOVED_FROM | IN_ONLYDIR) < 0) {
    *error = dir_ + ": " + std::strerror(errno);
    ::close(inotify_fd_);
    // The descriptor belongs to events_ only after assign, so this path has to close it itself.
    inotify_fd_ = -1;
    return false;
  }
  events_.assign(inotify_fd_);
  // The scan comes after the inotify watch is in place: a socket made in between is then seen by
  // the scan, by an event or by both, and never missed. Seeing it twice does no harm.
  Scan();
  ReadEvents();
  return true;
}

void NodeDirectory::Scan() {
  DIR* d = ::opendir(dir_.c_str());
  if (!d) return;
  while (dirent* e = ::readdir(d)) {
    const int node = NodeOfSocketName(e->d_name);
    // A scan also runs after an event overflow, when many nodes already have a watcher; those are
    // left alone.
    if (node > 0 && !watchers_.count(node)) Watch(node);
  }
  ::closedir(d);
}

void NodeDirectory::ReadEvents() {
  events_.async_read_some(asio::buffer(event_buf_), [this](boost::system::error_code ec, size_t n) {
    // Also taken when events_ is destroyed and the read is cancelled; `this` must not be used
    // then.
    if (ec) return;
    size_t pos = 0;
    while (pos + sizeof(inotify_event) <= n) {
      const auto* ev = reinterpret_cast<const inotify_event*>(event_buf_.data() + pos);
      // Events vary in length: the name follows the fixed part and len counts its padding too.
      pos += sizeof(inotify_event) + ev->len;
      // The kernel has dropped events, so sockets may have appeared unnoticed; the directory
      // itself is asked again.
      if (ev->mask & IN_Q_OVERFLOW) {
        Scan();
        continue;
      }
      if (ev->len == 0) continue;
      const int node = NodeOfSocketName(ev->name);
      if (node < 0) continue;
      if (ev->mask & (IN_CREATE | IN_MOVED_TO)) {
        // A new door on the name: the connection to an old one is done.
        auto it = watchers_.find(node);
        if (it != watchers_.end() && !it->second->greeted) Drop(node, it->second.get());
        if (!watchers_.count(node)) Watch(node);
      } else if (ev->mask & (IN_DELETE | IN_MOVED_FROM)) {
        auto it = watchers_.find(node);
        // A greeted door goes when its connection ends; one not yet
        // greeted is gone with its socket.
        if (it != watchers_.end() && !it->second->greeted) Drop(node, it->second.get());
      }
    }
    ReadEvents();
  });
}

void NodeDirectory::Watch(int node) {
  auto w = std::make_shared<Watcher>(io_);
  w->node = node;
  // Has to be in the map before Connect, because Drop acts only on a watcher it finds there.
  watchers_[node] = w;
  Connect(w);
}

void NodeDirectory::Connect(const std::shared_ptr<Watcher>& w) {
  w->socket.async_connect(asio::local::stream_protocol::endpoint(SocketPath(w->node)),
                          [this, w](boost::system::error_code ec) {
                            if (w->gone) return;
                            if (ec) {
                              boost::system::error_code ignored;
                              // Closed so that the next async_connect opens a fresh socket instead
                              // of using the failed one.
                              w->socket.close(ignored);
                              if (++w->tries >= kConnectTries) {
                                Drop(w->node, w.get());
                                return;
                              }
                              w->retry.expires_after(kConnectRetry);
                              w->retry.async_wait([this, w](boost::system::error_code e) {
                                if (!e && !w->gone) Connect(w);
                              });
                              return;
                            }
                            std::string hello;
                            AppendFrame(hello, kWatch);
                            // One byte frame header and nothing else: it fits the
                            // socket's buffer, the write never waits.
                            boost::system::error_code wec;
                            asio::write(w->socket, asio::buffer(hello), wec);
                            if (wec) {
                              Drop(w->node, w.get());
                              return;
                            }
                            Read(w);
                          });
}

void NodeDirectory::Read(const std::shared_ptr<Watcher>& w) {
  w->socket.async_read_some(asio::buffer(w->buf), [this, w](boost::system::error_code ec, size_t n) {
    if (w->gone) return;
    if (ec) {
      Drop(w->node, w.get());
      return;
    }
    if (!w->greeted && NotAHello(w->received, w->buf.data(), n)) {
      Drop(w->node, w.get());  // not a door's console
      return;
    }
    w->received += n;
    w->in.Add(w->buf.data(), n);
    Frame f;
    bool changed = false;
    // One read may bring several frames or part of one; the reader keeps an unfinished frame for
    // the next read.
    while (w->in.Next(&f)) {
      PayloadReader r(f.payload);
      if (!w->greeted) {
        uint8_t version;
        std::string name;
        if (f.type != kHello || !r.U8(&version) || !r.Text(&name)) {
          Drop(w->node, w.get());  // not a door's console
          return;
        }
        w->greeted = true;
        changed = true;
        continue;
      }
      if (f.type == kActivityFrame) {
        if (!ReadActivity(f.payload, &w->activity)) {
          Drop(w->node, w.get());
          return;
        }
        w->known = true;
        w->at = std::chrono::steady_clock::now();
        changed = true;
      } else if (f.type == kEnded) {
        int32_t code = 0;
        // Reported before Drop, so the node is still listed when on_ended runs; on_change follows
        // from Drop.
        if (r.I32(&code) && on_ended) on_ended(w->node, code);
        Drop(w->node, w.get());
        return;
      }
      // Anything else is passed over, as a later door may say more.
    }
    if (!w->greeted && w->received > kMaxHelloBytes) {
      Drop(w->node, w.get());  // what seemed to start a hello never ends
      return;
    }
    // Told once for the whole read, however many frames it brought.
    if (changed && on_change) on_change();
    Read(w);
  });
}

void NodeDirectory::Drop(int node, const Watcher* w) {
  auto it = watchers_.find(node);
  // The pointer is compared because the node may have a new watcher by now, which a late call for
  // the old one must not remove.
  if (it == watchers_.end() || it->second.get() != w) return;
  // Read before the erase, which makes `it` invalid. A watcher that was not greeted was never
  // listed, so its going is no change to the owner.
  const bool was_listed = it->second->greeted;
  it->second->gone = true;
  boost::system::error_code ec;
  it->second->socket.close(ec);
  it->second->retry.cancel();
  watchers_.erase(it);
  if (was_listed && on_change) on_change();
}

std::vector<ListEntry> NodeDirectory::Entries(int scope) const {
  std::vector<ListEntry> out;
  const auto now = std::chrono::steady_clock::now();
  for (const auto& [node, w] : watchers_) {
    // Scope 0 takes every greeted door, another value just the door of that node.
    if (!w->greeted || (scope != 0 && node != scope)) continue;
    ListEntry e;
    e.node = node;
    e.known = w->known;
    e.activity = w->activity;
    // The door's figure is as old as its report, so the time since is taken off: 65 seconds
    // reported 10 seconds ago gives 55. The result can fall below zero when no newer report comes.
    if (w->known)
      e.seconds_left =
          w->activity.seconds_left - std::chrono::duration_cast<std::chrono::seconds>(now - w->at).count();
    out.push_back(e);
  }
  return out;
}

bool NodeDirectory::Listed(int node) const {
  auto it = watchers_.find(node);
  return it != watchers_.end() && it->second->greeted;
}

std::string NodeDirectory::SocketPath(int node) const { return dir_ + "/node" + std::to_string(node) + ".sock"; }

}  // namespace web
