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
  // The program is about to wait: push out what was held back for it (a
  // link's batch of output). True when that made room for work the PC can
  // do at once, so that the wait must not block.
  virtual bool BeforeWait() { return false; }
  // What the wait saw on Fd() (poll's revents; 0 when nothing or not asked).
  virtual void Ready(short revents) { (void)revents; }
  // The binding has state that changes without its descriptor becoming
  // ready (a serial device's carrier line): a blocking wait lasts at most
  // one timer tick while this is so.
  virtual bool NeedsLooking() const { return false; }
};

void AddWaitable(Waitable* w);
void RemoveWaitable(Waitable* w);
// The earliest NextDue() of all waitables.
uint64_t NextScriptedEvent();
// Whether any waitable needs looking at every tick.
bool AnyNeedsLooking();
// A signal handler's word to the waits: the next wait, or the one under way,
// ends at once. A signal that came just before the program went into a
// long wait would otherwise be seen only when that wait ends. WakeWaits is
// safe in a signal handler; EnableWakeFromSignals makes its pipe and is
// called before any such handler is installed.
void EnableWakeFromSignals();
void WakeWaits();

// Wait in poll() on every registered descriptor for at most timeout_ms
// (0: just look). Returns true when one is ready.
bool PollWaitables(int timeout_ms);
// The same with a timeout in microseconds.
bool PollWaitablesMicros(uint64_t timeout_us);

}  // namespace host
