// The waitables of the host bindings and the one poll() over all of them.
#include "platform/host/event_loop.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <vector>

namespace host {
namespace {

// Never destroyed: bindings that live in static storage unregister while
// the process exits.
std::vector<Waitable*>& Waitables() {
  static auto* waitables = new std::vector<Waitable*>;
  return *waitables;
}

// Kept from wait to wait, so that a wait allocates nothing.
struct PollSet {
  std::vector<pollfd> fds;
  std::vector<Waitable*> owners;
};

PollSet& Set() {
  static auto* set = new PollSet;
  return *set;
}

constexpr uint64_t kLongestWaitMicros = 60ULL * 1000000ULL;

// Read end and write end of the pipe a signal handler wakes the waits with.
int g_wake_pipe[2] = {-1, -1};

void DrainWakePipe() {
  char buf[64];
  while (read(g_wake_pipe[0], buf, sizeof buf) > 0) {
  }
}

}  // namespace

void AddWaitable(Waitable* w) {
  auto& all = Waitables();
  if (w != nullptr && std::find(all.begin(), all.end(), w) == all.end()) all.push_back(w);
}

void RemoveWaitable(Waitable* w) {
  auto& all = Waitables();
  all.erase(std::remove(all.begin(), all.end(), w), all.end());
}

uint64_t NextScriptedEvent() {
  uint64_t next = UINT64_MAX;
  for (const Waitable* w : Waitables()) next = std::min(next, w->NextDue());
  return next;
}

bool AnyNeedsLooking() {
  for (const Waitable* w : Waitables())
    if (w->NeedsLooking()) return true;
  return false;
}

void EnableWakeFromSignals() {
  if (g_wake_pipe[0] >= 0) return;
  if (pipe2(g_wake_pipe, O_NONBLOCK | O_CLOEXEC) != 0) g_wake_pipe[0] = g_wake_pipe[1] = -1;
}

void WakeWaits() {
  const int fd = g_wake_pipe[1];
  if (fd < 0) return;
  const char byte = 1;
  (void)!write(fd, &byte, 1);  // a full pipe wakes the waits as well
}

bool PollWaitablesMicros(uint64_t timeout_us) {
  // Index rather than iterate: pushing out a batch never registers anything,
  // but a binding may unregister when its connection is found gone.
  auto& all = Waitables();
  bool work = false;
  for (size_t i = 0; i < all.size(); ++i)
    if (all[i]->BeforeWait()) work = true;
  PollSet& set = Set();
  set.fds.clear();
  set.owners.clear();
  for (Waitable* w : all) {
    const int fd = w->Fd();
    if (fd < 0) continue;
    short events = POLLIN;
    if (w->WantsWrite()) events |= POLLOUT;
    set.fds.push_back(pollfd{fd, events, 0});
    set.owners.push_back(w);
  }
  if (g_wake_pipe[0] >= 0) {
    set.fds.push_back(pollfd{g_wake_pipe[0], POLLIN, 0});
    set.owners.push_back(nullptr);
  }
  if (work) timeout_us = 0;
  timeout_us = std::min(timeout_us, kLongestWaitMicros);
  timespec timeout{static_cast<time_t>(timeout_us / 1000000),
                   static_cast<long>(timeout_us % 1000000) * 1000};
  const int ready =
      ::ppoll(set.fds.empty() ? nullptr : set.fds.data(), set.fds.size(), &timeout, nullptr);
  if (ready > 0) {
    for (size_t i = 0; i < set.fds.size(); ++i) {
      if (set.fds[i].revents == 0) continue;
      if (set.owners[i] != nullptr)
        set.owners[i]->Ready(set.fds[i].revents);
      else
        DrainWakePipe();
    }
  }
  return ready > 0;
}

bool PollWaitables(int timeout_ms) {
  return PollWaitablesMicros(timeout_ms > 0 ? static_cast<uint64_t>(timeout_ms) * 1000 : 0);
}

}  // namespace host
