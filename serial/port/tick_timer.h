// Time-outs on the BIOS tick count, which goes back to 0 at midnight.
#pragma once
#include <cstdint>

struct TickTimer {
  uint32_t StartTicks;
  uint32_t EndTicks;
};

// Starts a timer of the given ticks (at most one day).
void SetTimer(TickTimer& timer, uint32_t ticks);
// The tick count has gone past the timer's end, midnight counted in.
bool TimerExpired(const TickTimer& timer);
