// The local console served on a Unix socket (VANTOREL_CONSOLE=listen:PATH):
// a host binding of the PC's screen, speaker and keyboard like the terminal
// view, for a vantorel-console that attaches from anywhere on the machine.
// While nobody is attached the door runs as with no console at all; the
// socket is only listened on. The protocol: console_protocol.h.
#pragma once
#include <sys/types.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/pc/host_interfaces.h"
#include "platform/pc/video_bios.h"

namespace host::console {

struct ServerOptions {
  std::string path;
  std::string node;              // the node argument, for the hello
  std::optional<gid_t> group;    // allowed besides the owner and root; mode 0660
  // The screen to serve (empty: the PC's).
  std::function<pc::ScreenState()> screen;
  // Monotonic microseconds (empty: the host's monotonic clock).
  std::function<uint64_t()> now_us;
};

class ConsoleServer : public pc::ScreenSink, public pc::KeySource, public pc::ActivitySink {
 public:
  // Makes the socket: a stale one left by a door that was killed is
  // replaced; a path that is something else, or a socket a live door
  // answers on, is refused (nullptr, *error says why).
  static std::unique_ptr<ConsoleServer> Listen(ServerOptions options, std::string* error);
  ~ConsoleServer() override = default;

  // Accepts, reads and writes whatever is ready; never waits.
  virtual void Service() = 0;
  // The door is ending with this exit code: the viewer gets the last screen
  // and the word, the socket is removed.
  virtual void Ended(int code) = 0;
  // Removes the socket now (safe at any end; also done by Finish), only
  // while the path is still the socket this server made.
  virtual void RemoveSocket() = 0;
  // The socket this server made, for removing it at a signal (false when
  // it could not be told).
  virtual bool SocketIdentity(dev_t* dev, ino_t* ino) const = 0;
  // Connections that are viewing / watching now.
  virtual int Viewers() const = 0;
  virtual int Watchers() const = 0;
};

}  // namespace host::console
