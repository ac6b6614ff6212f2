/*
 * Puts a terminal back in order when a signal ends the program, and notes window size changes for
 * later polling. Installing saves the dispositions it replaces; the handlers pass signals on to
 * them, and removal puts them back. Arming copies the restore data into static storage, so that
 * the handler needs no heap or string object, and the armed flag decides whether that data is
 * used.
 */
#include "platform/host/view/view_signals.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "platform/host/event_loop.h"

namespace host {
namespace {

constexpr int kEndSignals[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGABRT};

// Read by the handlers: plain storage, armed only while complete.
struct RestoreData {
  int fds[2];
  termios modes[2];
  int out_fd;
  char sequence[512];
  size_t length;
};
RestoreData g_restore;
volatile sig_atomic_t g_armed = 0;
volatile sig_atomic_t g_resized = 0;

struct Saved {
  int signal;
  bool installed;
  struct sigaction previous;
};
// One slot for each of the five end signals and a last one for SIGWINCH, filled in that order.
Saved g_saved[sizeof(kEndSignals) / sizeof(kEndSignals[0]) + 1];
bool g_installed = false;

Saved* SavedFor(int sig) {
  for (Saved& s : g_saved) {
    if (s.installed && s.signal == sig) return &s;
  }
  return nullptr;
}

// Calls the handler that was there before; false when there was none.
bool CallPrevious(int sig, siginfo_t* info, void* context) {
  Saved* saved = SavedFor(sig);
  if (saved == nullptr) return false;
  const struct sigaction& prev = saved->previous;
  // SA_SIGINFO tells which member holds the handler, so it is tested before either is read.
  if (prev.sa_flags & SA_SIGINFO) {
    if (prev.sa_sigaction == nullptr) return false;
    prev.sa_sigaction(sig, info, context);
    return true;
  }
  if (prev.sa_handler == SIG_DFL || prev.sa_handler == SIG_IGN) return false;
  prev.sa_handler(sig);
  return true;
}

void RestoreNow() {
  if (!g_armed) return;
  // Cleared before the work, so a second end signal that interrupts it does not restore again.
  g_armed = 0;
  if (g_restore.out_fd >= 0 && g_restore.length > 0) {
    ssize_t ignored = write(g_restore.out_fd, g_restore.sequence, g_restore.length);
    (void)ignored;
  }
  for (int i = 0; i < 2; ++i) {
    if (g_restore.fds[i] >= 0) tcsetattr(g_restore.fds[i], TCSANOW, &g_restore.modes[i]);
  }
}

void OnEndSignal(int sig, siginfo_t* info, void* context) {
  if (CallPrevious(sig, info, context)) return;
  RestoreNow();
  // Take the default course: the signal is delivered again once this returns.
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  sigaction(sig, &dfl, nullptr);
  // Without SA_NODEFER the signal is blocked while its handler runs, so this one stays pending
  // until the return.
  raise(sig);
}

void OnWindowChange(int sig, siginfo_t* info, void* context) {
  g_resized = 1;
  // A door that rests until its next deadline redraws for the new size now.
  WakeWaits();
  CallPrevious(sig, info, context);
}

void Install(Saved& slot, int sig, void (*handler)(int, siginfo_t*, void*)) {
  slot = Saved{sig, false, {}};
  struct sigaction current {};
  if (sigaction(sig, nullptr, &current) != 0) return;
  // The slot stays marked as not installed, so removal leaves an ignored signal alone.
  if (!(current.sa_flags & SA_SIGINFO) && current.sa_handler == SIG_IGN) return;
  struct sigaction mine {};
  mine.sa_sigaction = handler;
  mine.sa_flags = SA_SIGINFO | SA_RESTART;
  sigemptyset(&mine.sa_mask);
  if (sigaction(sig, &mine, &slot.previous) == 0) slot.installed = true;
}

}  // namespace

void InstallViewSignalHandlers() {
  if (g_installed) return;
  EnableWakeFromSignals();
  size_t i = 0;
  for (int sig : kEndSignals) Install(g_saved[i++], sig, OnEndSignal);
  Install(g_saved[i], SIGWINCH, OnWindowChange);
  g_installed = true;
}

void RemoveViewSignalHandlers() {
  if (!g_installed) return;
  for (Saved& s : g_saved) {
    if (s.installed) sigaction(s.signal, &s.previous, nullptr);
    s.installed = false;
  }
  g_installed = false;
}

void ArmTerminalRestore(const TerminalRestore& restore) {
  // The flag is down during the copy, so that RestoreNow does not use a mix of old and new data.
  g_armed = 0;
  for (int i = 0; i < 2; ++i) {
    g_restore.fds[i] = restore.fds[i];
    g_restore.modes[i] = restore.modes[i];
  }
  g_restore.out_fd = restore.out_fd;
  // A longer sequence is cut: of 600 bytes the first 512 are kept.
  g_restore.length = std::min(restore.leave_sequence.size(), sizeof(g_restore.sequence));
  std::memcpy(g_restore.sequence, restore.leave_sequence.data(), g_restore.length);
  g_armed = 1;
}

void DisarmTerminalRestore() { g_armed = 0; }

// Several size changes between two calls give a single true.
bool TakeWindowResized() {
  if (!g_resized) return false;
  g_resized = 0;
  return true;
}

}  // namespace host
