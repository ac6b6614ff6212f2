// SCAFFOLD: placeholder until the real implementation lands; every entry aborts.
#include <cstdlib>
#include "platform/pc/timer.h"
namespace pc {
uint32_t BiosTicks() { std::abort(); }
void DelayMs(uint32_t) { std::abort(); }
CivilTime LocalTime() { std::abort(); }
uint64_t ElapsedMicros() { std::abort(); }
}
