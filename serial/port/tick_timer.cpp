// Time-outs on the BIOS tick count. A timer that runs across midnight sees the
// count fall back to 0; a count below the start means midnight has passed, and
// the day's ticks are added back before comparing with the end.
#include "serial/port/tick_timer.h"

#include "platform/pc/timer.h"
#include "serial/port/port_record.h"

void SetTimer(TickTimer& timer, uint32_t ticks) {
  if (ticks > kTicksInADay) ticks = kTicksInADay;
  timer.StartTicks = pc::BiosTicks();
  timer.EndTicks = timer.StartTicks + ticks;
}

bool TimerExpired(const TickTimer& timer) {
  const uint32_t now = pc::BiosTicks();
  if (now > timer.EndTicks) return true;
  return now < timer.StartTicks && now + kTicksInADay > timer.EndTicks;
}
