#include "platform/host/console/socket_cleanup.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

namespace host::console {
namespace {

// Plain storage read by the handlers.
char g_path[4096];
dev_t g_dev = 0;
ino_t g_ino = 0;
volatile sig_atomic_t g_armed = 0;

void OnSignal(int signal_number) {
  RemoveSocketFromSignal();
  // The raised signal stays blocked until this handler returns, then takes its default action.
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  ::sigaction(signal_number, &dfl, nullptr);
  ::raise(signal_number);
}

}  // namespace

void RemoveSocketOnSignal(const std::string& path, dev_t dev, ino_t ino) {
  g_armed = 0;
  if (path.size() >= sizeof g_path) return;
  std::memcpy(g_path, path.c_str(), path.size() + 1);
  g_dev = dev;
  g_ino = ino;
  g_armed = 1;
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  for (int signal_number : {SIGTERM, SIGHUP, SIGINT}) {
    struct sigaction before {};
    if (::sigaction(signal_number, nullptr, &before) == 0 && before.sa_handler == SIG_IGN) continue;
    ::sigaction(signal_number, &action, nullptr);
  }
}

void RemoveSocketIfStill(const char* path, dev_t dev, ino_t ino) {
  // fstatat and unlink are safe in a signal handler. Between the two the
  // path could change hands only by someone removing this door's socket
  // first, which a door sharing the directory never does.
  struct stat st {};
  if (::fstatat(AT_FDCWD, path, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISSOCK(st.st_mode) &&
      st.st_dev == dev && st.st_ino == ino)
    ::unlink(path);
}

void RemoveSocketFromSignal() {
  if (!g_armed) return;
  g_armed = 0;
  RemoveSocketIfStill(g_path, g_dev, g_ino);
}

void ForgetSocketForSignal() { g_armed = 0; }

}  // namespace host::console
