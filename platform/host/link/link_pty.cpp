#include "platform/host/link/link_pty.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "platform/host/link/link_fd.h"

namespace host {
namespace {

// While nobody has the other side open the master reports a hang-up; that
// cannot be waited on, so the wait looks again at this interval. The line
// settings of the other side are looked at as often while they settle.
constexpr int kOpenCheckMillis = 20;
constexpr int kSettleCheckMillis = 5;

// How long the end of the program waits for the terminal program to read
// what the door sent last.
constexpr int kLastReadMillis = 1000;
constexpr int kLastReadCheckMillis = 5;

long MonotonicMillis() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1'000'000;
}

void SleepMillis(int millis) {
  pollfd none{-1, 0, 0};
  poll(&none, 0, millis);
}

bool OtherSideOpen(int master) {
  pollfd p{master, POLLIN, 0};
  return poll(&p, 1, 0) >= 0 && !(p.revents & POLLHUP);
}

// ---------------------------------------------------------------- the claim

// The absolute form of PATH, its directory resolved, so that two spellings of
// one link make one claim.
std::string AbsoluteLinkPath(const std::string& path) {
  const size_t slash = path.rfind('/');
  const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  char resolved[PATH_MAX];
  if (realpath(dir.c_str(), resolved) == nullptr) return path;
  std::string absolute = resolved;
  if (absolute.back() != '/') absolute += '/';
  return absolute + name;
}

sockaddr_un ClaimAddress(const std::string& path, socklen_t* length) {
  // FNV-1a over the absolute path: abstract names are short, paths need not be.
  uint64_t hash = 1469598103934665603ull;
  for (unsigned char c : AbsoluteLinkPath(path)) {
    hash ^= c;
    hash *= 1099511628211ull;
  }
  char name[64];
  const int n = std::snprintf(name, sizeof name, "vantorel-pty-link-%016llx",
                              static_cast<unsigned long long>(hash));
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // sun_path[0] stays 0: an abstract name, gone with its last holder.
  std::memcpy(address.sun_path + 1, name, static_cast<size_t>(n));
  *length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + n);
  return address;
}

// The process that holds the claim, 0 when it cannot be told.
long HolderOf(const sockaddr_un& address, socklen_t length) {
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return 0;
  long pid = 0;
  if (connect(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0) {
    ucred cred{};
    socklen_t size = sizeof cred;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &size) == 0) pid = cred.pid;
  }
  close(fd);
  return pid;
}

// ---------------------------------------------------------------- end signals

// A BBS that gives up on the door while it waits for its caller ends it with
// a signal; the link must not stay behind. The handlers only note the signal;
// the wait then cleans up and lets the signal take its course.
constexpr int kWaitSignals[] = {SIGTERM, SIGHUP, SIGINT};
volatile sig_atomic_t g_wait_signal = 0;

void NoteSignal(int signal_number) { g_wait_signal = signal_number; }

class SignalsWhileWaiting {
 public:
  SignalsWhileWaiting() {
    g_wait_signal = 0;
    struct sigaction mine {};
    mine.sa_handler = NoteSignal;
    sigemptyset(&mine.sa_mask);
    for (size_t i = 0; i < std::size(kWaitSignals); ++i) {
      installed_[i] = false;
      if (sigaction(kWaitSignals[i], nullptr, &previous_[i]) != 0) continue;
      // A signal the program was started with ignored stays ignored.
      if (!(previous_[i].sa_flags & SA_SIGINFO) && previous_[i].sa_handler == SIG_IGN) continue;
      installed_[i] = sigaction(kWaitSignals[i], &mine, nullptr) == 0;
    }
  }
  ~SignalsWhileWaiting() { Restore(); }

  int Caught() const { return g_wait_signal; }

  // The handlers of before, then the signal delivered to them.
  [[noreturn]] void Deliver(int signal_number) {
    Restore();
    raise(signal_number);
    // A handler of before that returned: the program ends all the same.
    _exit(128 + signal_number);
  }

 private:
  void Restore() {
    for (size_t i = 0; i < std::size(kWaitSignals); ++i) {
      if (installed_[i]) sigaction(kWaitSignals[i], &previous_[i], nullptr);
      installed_[i] = false;
    }
  }
  struct sigaction previous_[std::size(kWaitSignals)];
  bool installed_[std::size(kWaitSignals)];
};

// ---------------------------------------------------------------- settling

bool SameModes(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0 &&
         cfgetispeed(&a) == cfgetispeed(&b) && cfgetospeed(&a) == cfgetospeed(&b);
}

// ---------------------------------------------------------------- the transport

// Closing the master hangs the other side up, and the hang-up throws away
// what the terminal program has not read yet. So the end of the program
// first waits, a moment at most, until nothing is left unread there (seen
// through a descriptor of the other side's own, which reads nothing).
class PtyTransport : public FdTransport {
 public:
  PtyTransport(int master, std::string other_side, const std::string& link_path,
               std::unique_ptr<PtyPathClaim> claim)
      : FdTransport(master, master, Ownership::Own, link_path),
        other_side_(std::move(other_side)),
        claim_(std::move(claim)) {}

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
      SleepMillis(kLastReadCheckMillis);
    }
    close(side);
  }

  std::string other_side_;
  std::unique_ptr<PtyPathClaim> claim_;  // released after the link is gone
};

// Everything made so far, undone unless handed over.
struct Making {
  int master = -1;
  std::string link;  // the symbolic link, once made
  ~Making() { Undo(); }
  void Undo() {
    if (!link.empty()) unlink(link.c_str());
    if (master >= 0) close(master);
    link.clear();
    master = -1;
  }
};

// Until the other side's line settings have settled (when the other side
// cannot be looked at, the door starts at once). A signal ends the wait early
// with *signal_number set.
void WaitUntilSettled(const std::string& other_side, const SignalsWhileWaiting& signals,
                      int* signal_number) {
  const int side = open(other_side.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (side < 0) return;
  termios seen{};
  if (tcgetattr(side, &seen) != 0) {
    close(side);
    return;
  }
  const long opened = MonotonicMillis();
  long last_change = -1;
  for (;;) {
    if ((*signal_number = signals.Caught()) != 0) break;
    const long millis = MonotonicMillis() - opened;
    termios now{};
    if (tcgetattr(side, &now) == 0 && !SameModes(now, seen)) {
      seen = now;
      last_change = millis;
    }
    if (PtySettle::Settled(millis, last_change)) break;
    SleepMillis(kSettleCheckMillis);
  }
  close(side);
}

}  // namespace

std::unique_ptr<PtyPathClaim> PtyPathClaim::Take(const std::string& path, std::string* error) {
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    *error = std::string("cannot claim ") + path + ": " + std::strerror(errno);
    return nullptr;
  }
  socklen_t length = 0;
  const sockaddr_un address = ClaimAddress(path, &length);
  if (bind(fd, reinterpret_cast<const sockaddr*>(&address), length) != 0) {
    const int err = errno;
    close(fd);
    if (err == EADDRINUSE) {
      const long pid = HolderOf(address, length);
      *error = path + " is the link of another running program" +
               (pid > 0 ? " (process " + std::to_string(pid) + ")" : std::string());
    } else {
      *error = std::string("cannot claim ") + path + ": " + std::strerror(err);
    }
    return nullptr;
  }
  // Listening, so that a second program can ask who holds the claim.
  listen(fd, 1);
  return std::unique_ptr<PtyPathClaim>(new PtyPathClaim(fd));
}

PtyPathClaim::~PtyPathClaim() {
  if (fd_ >= 0) close(fd_);
}

std::unique_ptr<LinkTransport> OpenPseudoTerminal(const std::string& path, std::string* error) {
  std::unique_ptr<PtyPathClaim> claim = PtyPathClaim::Take(path, error);
  if (!claim) return nullptr;

  Making made;
  made.master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (made.master < 0 || grantpt(made.master) != 0 || unlockpt(made.master) != 0) {
    *error = std::string("cannot make a pseudo-terminal: ") + std::strerror(errno);
    return nullptr;
  }
  char name[128];
  if (ptsname_r(made.master, name, sizeof name) != 0) {
    *error = std::string("cannot name the pseudo-terminal: ") + std::strerror(errno);
    return nullptr;
  }
  // Raw on the other side, so the door's bytes and the caller's keys pass as
  // they are whatever program opens it. Closing it again leaves the master
  // reporting a hang-up until someone opens it.
  int slave = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (slave < 0) {
    *error = std::string("cannot open ") + name + ": " + std::strerror(errno);
    return nullptr;
  }
  termios modes;
  if (tcgetattr(slave, &modes) == 0) {
    MakeRaw(&modes);
    tcsetattr(slave, TCSANOW, &modes);
  }
  close(slave);

  // Nobody holds PATH (the claim is ours): a symbolic link there was left by
  // a program that no longer runs.
  struct stat st;
  if (lstat(path.c_str(), &st) == 0) {
    if (!S_ISLNK(st.st_mode)) {
      *error = path + " exists and is not a symbolic link";
      return nullptr;
    }
    unlink(path.c_str());
  }
  SignalsWhileWaiting signals;
  if (symlink(name, path.c_str()) != 0) {
    *error = "cannot make the symbolic link " + path + ": " + std::strerror(errno);
    return nullptr;
  }
  made.link = path;

  int signal_number = 0;
  while (!OtherSideOpen(made.master)) {
    if ((signal_number = signals.Caught()) != 0) break;
    SleepMillis(kOpenCheckMillis);
  }
  if (signal_number == 0) WaitUntilSettled(name, signals, &signal_number);
  if (signal_number != 0) {
    // The link and the pseudo-terminal go first, then the claim.
    made.Undo();
    claim.reset();
    signals.Deliver(signal_number);
  }
  SetNonBlocking(made.master);
  auto transport = std::make_unique<PtyTransport>(made.master, name, path, std::move(claim));
  made.master = -1;
  made.link.clear();
  return transport;
}

}  // namespace host
