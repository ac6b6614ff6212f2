// The processor's IN and OUT instructions: byte access to the PC's I/O port
// bus. A port that no device answers reads FFh and ignores writes. Every
// access is an instruction boundary: pending device work is pumped first and
// pending interrupt requests are dispatched while interrupts are enabled.
#pragma once
#include <cstdint>

namespace pc {

uint8_t PortIn(uint16_t port);
void PortOut(uint16_t port, uint8_t value);

}  // namespace pc
