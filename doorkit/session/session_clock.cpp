// SCAFFOLD: placeholder until the real implementation lands; every entry aborts.
#include <cstdlib>
#include "doorkit/session/session_clock.h"
int32_t ElapsedSeconds(uint32_t) { std::abort(); }
int32_t TimeLeft() { std::abort(); }
int32_t InactivityLeft() { std::abort(); }
int32_t RefreshLeft() { std::abort(); }
void CheckTimeLimits() { std::abort(); }
