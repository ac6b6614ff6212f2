// The PC speaker.
#pragma once
#include <cstdint>

namespace pc {

void Sound(uint32_t hz);  // trace "tone HZ"
void NoSound();           // trace "silence"

}  // namespace pc
