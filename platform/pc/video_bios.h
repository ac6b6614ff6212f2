// Text video memory, the BIOS video services (interrupt 10h) and the CGA
// status register, as the adapter named by VANTOREL_VIDEO answers them.
#pragma once
#include <cstdint>
#include "platform/pc/io_ports.h"
#include "platform/pc/registers.h"

namespace pc {

enum class Adapter { Vga, Mcga, Ega, Cga, Mono };

// Interrupt 10h: functions 01h (cursor type), 02h (cursor position, page 0),
// 03h (read cursor), 0Eh (teletype), 0Fh (video mode), 12h (EGA information,
// MCGA probe with BL = 32h), 1Ch (VGA state buffer size); others leave the
// registers as they were.
void Int10(Registers& r);

// The byte at segment:offset of the text video memory (B800h, or B000h in
// mode 7). The door writes cells through these, two bytes per cell.
void PokeVideo(uint16_t segment, uint16_t offset, uint8_t value);
uint8_t PeekVideo(uint16_t segment, uint16_t offset);
// A 16-bit store: character in the low byte, attribute in the high byte.
void PokeVideoWord(uint16_t segment, uint16_t offset, uint16_t word);

// The video adapter answers the I/O port bus (io_ports.h) at 3DAh (3BAh on
// mono): CGA status, bit 0 display enable / horizontal retrace, bit 3
// vertical retrace; the bits cycle as emulated time passes.

// Read-only view of the screen for the host (terminal view, screen dump).
struct ScreenState {
  int rows;                 // 25, 43 or 50
  int cursor_col, cursor_row;  // 1-based screen coordinates
  bool cursor_shown;        // false while the cursor type has the invisible bit
  uint8_t cursor_start, cursor_end;
  const uint8_t* cells;     // rows * 160 bytes: character, attribute
};
ScreenState Screen();
Adapter VideoAdapter();

}  // namespace pc
