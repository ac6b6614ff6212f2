// The waitables of the host bindings and the one poll() over all of them.
#include "platform/host/event_loop.h"

#include <poll.h>
#include <algorithm>
#include <vector>

namespace host {
namespace {

// Never destroyed: bindings that live in static storage unregister while
// the process exits.
std::vector<Waitable*>& Waitables() {
  static auto* waitables = new std::vector<Waitable*>;
  return *waitables;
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

bool PollWaitables(int timeout_ms) {
  std::vector<pollfd> fds;
  for (const Waitable* w : Waitables()) {
    const int fd = w->Fd();
    if (fd < 0) continue;
    short events = POLLIN;
    if (w->WantsWrite()) events |= POLLOUT;
    fds.push_back(pollfd{fd, events, 0});
  }
  if (timeout_ms < 0) timeout_ms = 0;
  const int ready = ::poll(fds.empty() ? nullptr : fds.data(), fds.size(), timeout_ms);
  return ready > 0;
}

}  // namespace host
