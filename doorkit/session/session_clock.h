// The session clock and the time limits.
#pragma once
#include <cstdint>

int32_t ElapsedSeconds(uint32_t base_ticks);
int32_t TimeLeft();
int32_t InactivityLeft();
int32_t RefreshLeft();
void CheckTimeLimits();
