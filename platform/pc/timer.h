// The BIOS tick count, waits, and the DOS date and time.
#pragma once
#include <cstdint>
#include "platform/pc/host_interfaces.h"

namespace pc {

constexpr uint32_t kTicksPerDay = 1573040;

// The 32-bit tick count at 0040:006Ch: ticks since local midnight.
uint32_t BiosTicks();
// Wait the given milliseconds (devices and links are pumped meanwhile).
void DelayMs(uint32_t ms);
// The local date and time now (weekday 0 = Sunday).
CivilTime LocalTime();
// Emulated microseconds since the program started.
uint64_t ElapsedMicros();

}  // namespace pc
