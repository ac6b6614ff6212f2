// What the PC's own devices share among themselves: their power-on resets
// (run by MachineStart) and the few inner services one device offers another.
// Not for door code.
#pragma once
#include <cstdint>
#include "platform/pc/machine.h"

namespace pc {

// Power-on of each device, in the order MachineStart runs them.
void IoBusReset();
void VideoReset(const MachineConfig& config);
void TextWindowReset();
void KeyboardReset();
void TimerReset();
void HeapReset(size_t bytes);
void ProcessReset();
void DosFilesReset();
void InterruptsReset();
void UartsReset();

// A hardware interrupt's handler is running (interrupts are disabled in it).
extern int g_handlers_running;
inline bool InInterruptHandler() { return g_handlers_running > 0; }
// Set by the devices that need pumping when nothing of theirs waits for a
// pump (no host input to take, nothing due): the port accesses of an
// interrupt handler, which runs with interrupts disabled, then skip the
// pump. Cleared at every MachineStart.
extern bool g_devices_settled;

// An instruction boundary: pending interrupt requests are served while
// interrupts are enabled (interrupts.h). Pump ends with it.
void DispatchInterrupts();

// The program reads the interrupt controllers' requests (IRR, ISR or a poll):
// a UART's transmitter interrupt that its batching keeps off the IRQ line
// for a moment reaches the line first, so that the program sees the line
// as the chip drives it.
void UartsReleaseHeldInterrupts();

// Video memory and the BIOS cursor, for the text window.
uint8_t* VideoCells();  // ScreenRows() * 160 bytes
int VideoRows();
int CursorColumn0();  // 0-based screen column of the BIOS cursor
int CursorRow0();     // 0-based screen row
void SetCursor0(int col, int row);
void MarkScreenChanged();
bool TakeScreenChanged();  // true once after every change
// Scroll the screen rows top..bottom (0-based, inclusive) of columns
// left..right up by one; the new bottom row is blank in `attribute`.
void ScrollUp(int left, int top, int right, int bottom, uint8_t attribute);
void FillCells(int row, int first_col, int last_col, uint8_t ch, uint8_t attribute);

// A BEL written to the screen: traced, and told to the view like a tone.
void Beep();

// How many times the machine has waited so far (let time pass, looked for
// host input). Between two waits emulated time stands on the virtual clock,
// and a link that says it changes only in waits has nothing new.
extern uint64_t g_machine_waits;
// Emulated time (microseconds) at which the latest wait began.
extern uint64_t g_machine_rest_from;
inline uint64_t WaitsSoFar() { return g_machine_waits; }

// How long past its time on a paced line a character may wait to go out
// together with the ones after it: a wait for the line wakes this long
// after the first character is done, and releases every one whose time has
// come, so that a line costs a wake-up per batch, not per character, and no
// character leaves more than 5 ms late (the rest is left for the wake-up).
constexpr uint64_t kPacedBatchNs = 4500000;
// The most a paced character may be late; a line that ran dry no longer ago
// than this, while the machine slept for a batch, goes on back to back.
constexpr uint64_t kPacedLateNs = 5000000;

// How long a paced character done at `done_ns` waits for the batch: half as
// long as its line has been busy back to back (since `stream_ns`), at most
// kPacedBatchNs. A short burst (an echo, a key) goes out nearly at its
// time; a long stream wakes once per batch.
inline uint64_t PacedBatchWaitNs(uint64_t stream_ns, uint64_t done_ns) {
  const uint64_t busy = done_ns > stream_ns ? done_ns - stream_ns : 0;
  return busy / 2 < kPacedBatchNs ? busy / 2 : kPacedBatchNs;
}

// Emulated time of the next timer tick after `now`.
uint64_t NextTickAt(uint64_t now);
// The first moment from `now` on at which `ticks` ticks have passed since
// the count was `base_tick` (less than a day ago, across midnight too);
// `now` when they have passed already.
uint64_t MomentAfterTicks(uint64_t now, uint32_t base_tick, uint32_t ticks);

// The end of the program: device end hooks, then every link finished.
void RunEndHooks();
TerminateHook CurrentTerminateHook();

// The host bindings are going away (a test tears its PC down): the PC is
// left without a host until the next MachineStart.
void MachineDetach();

// Close every DOS file still open (a test tears its PC down).
void DosFilesCloseAll();

}  // namespace pc
