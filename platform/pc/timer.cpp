// The BIOS tick count, waits, and the DOS date and time. The tick count is
// derived from the local time of day when the machine started plus the
// emulated time since: 1573040 ticks make a day (18.2065 a second) and the
// count goes back to 0 at midnight.
#include "platform/pc/timer.h"

#include "platform/pc/device_state.h"
#include "platform/pc/machine.h"

namespace pc {
namespace {

constexpr uint64_t kMicrosPerDay = 86400ULL * 1000000ULL;

struct TimerState {
  uint64_t start_micros = 0;       // emulated time at power-on
  uint64_t start_day_micros = 0;   // local time of day then, in microseconds
};

TimerState& T() {
  static TimerState t;
  return t;
}

// Microseconds of local time since the midnight before power-on.
uint64_t MicrosSinceStartMidnight(uint64_t now) {
  const uint64_t since = now >= T().start_micros ? now - T().start_micros : 0;
  return T().start_day_micros + since;
}

uint64_t Now() { return Host().clock != nullptr ? Host().clock->Now() : 0; }

}  // namespace

void TimerReset() {
  TimerState& t = T();
  t.start_micros = Now();
  const CivilTime c = Host().clock != nullptr ? Host().clock->LocalTimeAt(t.start_micros) : CivilTime{};
  t.start_day_micros = (static_cast<uint64_t>(c.hour) * 3600 + c.minute * 60 + c.second) * 1000000ULL +
                       static_cast<uint64_t>(c.hundredths) * 10000ULL;
}

uint32_t BiosTicks() {
  NoteTickRead();
  Pump();
  const uint64_t day_micros = MicrosSinceStartMidnight(Now()) % kMicrosPerDay;
  return static_cast<uint32_t>(day_micros * kTicksPerDay / kMicrosPerDay);
}

uint64_t NextTickAt(uint64_t now) {
  const uint64_t local = MicrosSinceStartMidnight(now);
  const uint64_t tick = local * kTicksPerDay / kMicrosPerDay;
  // The first microsecond at which the count is tick + 1.
  const uint64_t next_local = ((tick + 1) * kMicrosPerDay + kTicksPerDay - 1) / kTicksPerDay;
  return now + (next_local - local);
}

uint64_t MomentAfterTicks(uint64_t now, uint32_t base_tick, uint32_t ticks) {
  const uint64_t local = MicrosSinceStartMidnight(now);
  const uint64_t day = local / kMicrosPerDay;
  const uint64_t current = local % kMicrosPerDay * kTicksPerDay / kMicrosPerDay;
  const uint64_t since = (current + kTicksPerDay - base_tick % kTicksPerDay) % kTicksPerDay;
  if (since >= ticks) return now;
  // More than a day ahead: a day, after which the program says again.
  const uint64_t ahead = ticks - since < kTicksPerDay ? ticks - since : kTicksPerDay;
  // The first microsecond of that tick, counted from the midnight before.
  const uint64_t target_tick = current + ahead;
  const uint64_t target_local =
      day * kMicrosPerDay + (target_tick * kMicrosPerDay + kTicksPerDay - 1) / kTicksPerDay;
  return now + (target_local - local);
}

void DelayMs(uint32_t ms) { WaitUntil(Now() + static_cast<uint64_t>(ms) * 1000); }

CivilTime LocalTime() {
  return Host().clock != nullptr ? Host().clock->LocalTimeAt(Now()) : CivilTime{};
}

uint64_t ElapsedMicros() { return Now(); }

}  // namespace pc
