#include "platform/host/link/link_pty.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/host/link/link_fd.h"

namespace host {
namespace {

// While nobody has the other side open the master reports a hang-up; that
// cannot be waited on, so the wait looks again at this interval.
constexpr int kOpenCheckMillis = 20;

// How long the end of the program waits for the terminal program to read
// what the door sent last.
constexpr int kLastReadMillis = 1000;
constexpr int kLastReadCheckMillis = 5;

bool OtherSideOpen(int master) {
  pollfd p{master, POLLIN, 0};
  return poll(&p, 1, 0) >= 0 && !(p.revents & POLLHUP);
}

// Closing the master hangs the other side up, and the hang-up throws away
// what the terminal program has not read yet. So the end of the program
// first waits, a moment at most, until nothing is left unread there (seen
// through a descriptor of the other side's own, which reads nothing).
class PtyTransport : public FdTransport {
 public:
  PtyTransport(int master, std::string other_side, const std::string& link_path)
      : FdTransport(master, master, Ownership::Own, link_path),
        other_side_(std::move(other_side)) {}

  void Finish() override {
    if (Connected()) WaitUntilRead();
    FdTransport::Finish();
  }

 private:
  void WaitUntilRead() const {
    const int side = open(other_side_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (side < 0) return;
    for (int waited = 0; waited < kLastReadMillis; waited += kLastReadCheckMillis) {
      pollfd p{side, POLLIN, 0};
      if (poll(&p, 1, 0) < 0 || !(p.revents & POLLIN)) break;
      pollfd none{-1, 0, 0};
      poll(&none, 0, kLastReadCheckMillis);
    }
    close(side);
  }

  std::string other_side_;
};

}  // namespace

std::unique_ptr<LinkTransport> OpenPseudoTerminal(const std::string& path, std::string* error) {
  int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
    *error = std::string("cannot make a pseudo-terminal: ") + std::strerror(errno);
    if (master >= 0) close(master);
    return nullptr;
  }
  char name[128];
  if (ptsname_r(master, name, sizeof name) != 0) {
    *error = std::string("cannot name the pseudo-terminal: ") + std::strerror(errno);
    close(master);
    return nullptr;
  }
  // Raw on the other side, so the door's bytes and the caller's keys pass as
  // they are whatever program opens it. Closing it again leaves the master
  // reporting a hang-up until someone opens it.
  int slave = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (slave < 0) {
    *error = std::string("cannot open ") + name + ": " + std::strerror(errno);
    close(master);
    return nullptr;
  }
  termios modes;
  if (tcgetattr(slave, &modes) == 0) {
    MakeRaw(&modes);
    tcsetattr(slave, TCSANOW, &modes);
  }
  close(slave);

  struct stat st;
  if (lstat(path.c_str(), &st) == 0) {
    if (!S_ISLNK(st.st_mode)) {
      *error = path + " exists and is not a symbolic link";
      close(master);
      return nullptr;
    }
    unlink(path.c_str());
  }
  if (symlink(name, path.c_str()) != 0) {
    *error = "cannot make the symbolic link " + path + ": " + std::strerror(errno);
    close(master);
    return nullptr;
  }
  while (!OtherSideOpen(master)) {
    pollfd none{-1, 0, 0};
    poll(&none, 0, kOpenCheckMillis);
  }
  SetNonBlocking(master);
  return std::make_unique<PtyTransport>(master, name, path);
}

}  // namespace host
