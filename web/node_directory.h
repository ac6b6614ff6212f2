// The nodes of a directory of console sockets (DIR/node<N>.sock), each
// watched over the console protocol for what its door is doing. The
// directory is followed with inotify, so nothing wakes while nothing
// changes. A socket that answers anything but the protocol is dropped.
#pragma once
#include <utility>  // before Asio, whose awaitable.hpp needs std::exchange
#include <boost/asio.hpp>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/host/console/console_protocol.h"
#include "web/browser_messages.h"

namespace web {

// The node number of a name "node<N>.sock" (1 to 255), or -1.
int NodeOfSocketName(const std::string& name);

// A door's hello is the first frame on its console socket, and a short one:
// a socket whose first byte is something else, or that has sent more than
// this without a whole hello, is not a door's (the frame it seems to start
// may never end).
constexpr size_t kMaxHelloBytes = 512;
bool NotAHello(size_t received_before, const char* bytes, size_t n);

class NodeDirectory {
 public:
  NodeDirectory(boost::asio::io_context& io, std::string dir);
  ~NodeDirectory();
  bool Start(std::string* error);

  // The list changed (a node came, went, or said what it does).
  std::function<void()> on_change;
  // A door said it is ending, with its exit code.
  std::function<void(int node, int code)> on_ended;

  // The greeted nodes, all or the one of `scope` (0: all), seconds as of now.
  std::vector<ListEntry> Entries(int scope) const;
  bool Listed(int node) const;
  std::string SocketPath(int node) const;
  const std::string& Dir() const { return dir_; }

 private:
  struct Watcher;
  void Scan();
  void ReadEvents();
  void Watch(int node);
  void Connect(const std::shared_ptr<Watcher>& w);
  void Read(const std::shared_ptr<Watcher>& w);
  void Drop(int node, const Watcher* w);

  boost::asio::io_context& io_;
  std::string dir_;
  int inotify_fd_ = -1;
  boost::asio::posix::stream_descriptor events_;
  std::array<char, 4096> event_buf_{};
  std::map<int, std::shared_ptr<Watcher>> watchers_;
};

}  // namespace web
