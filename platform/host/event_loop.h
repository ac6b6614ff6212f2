// The host side of waiting: every host binding that may bring input (a link's
// socket, the terminal) registers its descriptor, and every scripted source
// its next due time. The clocks wait on all of them at once.
#pragma once
#include <cstdint>

namespace host {

class Waitable {
 public:
  virtual ~Waitable() = default;
  // A descriptor to wait on for input (-1: none now).
  virtual int Fd() const { return -1; }
  // Also wait for the descriptor to take output (a held transmitter).
  virtual bool WantsWrite() const { return false; }
  // The emulated time (microseconds) of the next scripted event, or UINT64_MAX.
  virtual uint64_t NextDue() const { return UINT64_MAX; }
};

void AddWaitable(Waitable* w);
void RemoveWaitable(Waitable* w);
// The earliest NextDue() of all waitables.
uint64_t NextScriptedEvent();
// Wait in poll() on every registered descriptor for at most timeout_ms
// (0: just look). Returns true when one is ready.
bool PollWaitables(int timeout_ms);

}  // namespace host
