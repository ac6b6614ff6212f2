// pty:PATH: a pseudo-terminal made for this run, with a symbolic link PATH to
// its other side, for a terminal program (screen, cu, minicom, picocom, tio,
// socat).
//
// The door starts once a program has opened the other side and its line
// settings have settled, as tcp-listen waits for its caller. The carrier is
// up from then on and drops when the last program that has the other side
// open closes it. The symbolic link goes away at every end of the program
// that can be caught, a signal while waiting for the other side included.
#pragma once
#include <memory>
#include <string>
#include "platform/host/link/link_transport.h"

namespace host {

// Makes the pseudo-terminal and the link, then waits for the other side to be
// opened and settle. A PATH that another running program holds as its link is
// refused; a symbolic link left by a program that no longer runs is replaced;
// any other file there is an error.
std::unique_ptr<LinkTransport> OpenPseudoTerminal(const std::string& path, std::string* error);

// Held for as long as this program uses PATH as a pty link: the claim lives
// in the kernel (an abstract socket named after PATH's absolute form), so it
// ends with the process however the process ends, and a link that nobody
// claims is known to be stale.
class PtyPathClaim {
 public:
  // nullptr with *error when another running program holds PATH.
  static std::unique_ptr<PtyPathClaim> Take(const std::string& path, std::string* error);
  ~PtyPathClaim();
  PtyPathClaim(const PtyPathClaim&) = delete;
  PtyPathClaim& operator=(const PtyPathClaim&) = delete;

 private:
  explicit PtyPathClaim(int fd) : fd_(fd) {}
  int fd_;
};

// When a terminal program may start to receive: once it has opened the other
// side, its line settings have stopped changing for a moment (its port
// set-up, which may throw away what is queued, is done), or, if they never
// change, a short while after the open. Pure, so that it can be tested.
struct PtySettle {
  static constexpr int kQuietAfterChangeMillis = 200;
  static constexpr int kQuietWithoutChangeMillis = 500;
  static constexpr int kLongestMillis = 3000;
  // millis since the open; last_change: millis since the open of the last
  // change seen, or -1 when there was none.
  static bool Settled(long millis, long last_change) {
    if (millis >= kLongestMillis) return true;
    if (last_change >= 0) return millis - last_change >= kQuietAfterChangeMillis;
    return millis >= kQuietWithoutChangeMillis;
  }
};

}  // namespace host
