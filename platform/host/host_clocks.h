// The two host clocks of the PC (VANTOREL_CLOCK).
#pragma once
#include <memory>
#include "platform/pc/host_interfaces.h"

namespace host {

// The host's monotonic clock in microseconds.
uint64_t MonotonicMicros();

// Emulated time follows the host's monotonic clock; date and time are the
// host's local ones. Idle() blocks in poll() on the waitables of the event
// loop until `until`, the next scripted event, or input, whichever is first.
std::unique_ptr<pc::HostClock> MakeRealClock();

// Emulated time starts at 0 with the local date and time `start` and moves
// only in Idle(): to `until`, or to the next scripted event when that comes
// sooner. Each Idle() also looks at the waitables once without blocking, so
// real links still make progress.
std::unique_ptr<pc::HostClock> MakeVirtualClock(const pc::CivilTime& start);

}  // namespace host
