// The session clock and the time limits.
#pragma once
#include <cstdint>

// BIOS ticks from `base_ticks` to now; a count below the base means the day
// has turned at midnight, so a day of ticks is added.
int64_t TicksSince(uint32_t base_ticks);
int32_t ElapsedSeconds(uint32_t base_ticks);
int32_t TimeLeft();
int32_t InactivityLeft();
int32_t RefreshLeft();
void CheckTimeLimits();
// Tells the PC when CheckTimeLimits next has something to do (the time used
// up, its warning, the inactivity limit, a change of the minutes the status
// bar shows), so that a poll that finds nothing may rest until then.
void ReleaseUntilNextTimeCheck();
