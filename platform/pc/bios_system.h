// The BIOS's system identification: the model byte at F000:FFFEh and
// interrupt 15h function C0h (return system configuration), as the machine
// class of VANTOREL_MACHINE reports them.
#pragma once
#include <cstdint>
#include "platform/pc/registers.h"

namespace pc {

// A byte of the PC's memory as far as the emulation models it: the BIOS ROM
// at segment F000h (the model byte, the system configuration table).
// Anything else reads 0.
uint8_t PeekMemory(uint16_t segment, uint16_t offset);

// Interrupt 15h. Function C0h: ES:BX = the system configuration table,
// AH = 0 and the carry flag clear. Other functions: AH = 86h, carry set
// (not supported).
void Int15(Registers& r);

}  // namespace pc
