// The processor's interrupt flag and the interrupt vector table, as a DOS
// program uses them (CLI, STI, PUSHF/CLI ... POPF, DOS get and set vector).
//
// A hardware interrupt request reaches the program only at the instruction
// boundaries the emulation can see (a port access, restoring the flags or
// enabling interrupts, a read of the tick count, a keyboard poll, a wait)
// and only while the interrupt flag is set. The handler then runs with
// interrupts disabled; its return restores the flag as it was.
#pragma once
#include <cstdint>

namespace pc {

// An interrupt handler: a procedure of the program. The BIOS's own handler
// of a vector is kBiosDefault (it acknowledges the controller and returns).
using InterruptProc = void (*)();
constexpr InterruptProc kBiosDefault = nullptr;

InterruptProc GetIntVec(uint8_t vector);
void SetIntVec(uint8_t vector, InterruptProc proc);

// Bit 9 of the flags word: interrupts enabled.
constexpr uint16_t kInterruptFlag = 0x0200;

void DisableInterrupts();                 // CLI
void EnableInterrupts();                  // STI
uint16_t SaveFlagsAndDisable();           // PUSHF; CLI: the flags before
void RestoreFlags(uint16_t saved_flags);  // POPF
bool InterruptsEnabled();

}  // namespace pc
