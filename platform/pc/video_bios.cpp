// Text video memory, the BIOS cursor and the interrupt 10h services, as the
// configured adapter answers them, and the adapter's status register.
#include "platform/pc/video_bios.h"

#include <algorithm>
#include <cstring>
#include <vector>
#include "platform/pc/device_state.h"
#include "platform/pc/io_bus.h"
#include "platform/pc/machine.h"

namespace pc {
namespace {

constexpr uint16_t kColourSegment = 0xB800;
constexpr uint16_t kMonoSegment = 0xB000;
constexpr size_t kVideoMemoryBytes = 0x8000;  // the pages beyond the screen too
constexpr uint8_t kBlank = 0x20;
constexpr uint8_t kStartAttribute = 0x07;
constexpr uint8_t kCursorInvisible = 0x20;

struct VideoState {
  Adapter adapter = Adapter::Vga;
  int rows = 25;
  std::vector<uint8_t> memory;
  int cursor_col = 0, cursor_row = 0;  // 0-based
  uint8_t cursor_start = 6, cursor_end = 7;
  bool changed = true;
  uint32_t status_reads = 0;
};

// At namespace scope, constant-initialised: the screen is written at every
// character the door shows, and a function's own static would be checked
// for its first use at each of them.
VideoState g_video;

VideoState& V() { return g_video; }

bool Mono() { return V().adapter == Adapter::Mono; }
uint16_t Segment() { return Mono() ? kMonoSegment : kColourSegment; }
size_t ScreenBytes() { return static_cast<size_t>(V().rows) * 160; }

// The status register: bit 0 (display disabled: horizontal retrace) and
// bit 3 (vertical retrace). The beam is modelled by the reads themselves, so
// a wait loop on either bit ends after a few reads on every clock and the
// same program always sees the same sequence.
uint8_t StatusRegister(uint16_t) {
  const uint32_t n = V().status_reads++;
  uint8_t value = 0;
  if (n & 2) value |= 0x01;
  if (n % 64 < 2) value |= 0x08;
  return value;
}

// Interrupt 10h function 0Eh: the character at the cursor in the cell's
// attribute, the cursor advanced; the whole screen scrolls at its bottom.
void Teletype(uint8_t ch) {
  VideoState& v = V();
  uint8_t* cells = v.memory.data();
  int col = std::min(v.cursor_col, 79), row = std::min(v.cursor_row, v.rows - 1);
  switch (ch) {
    case 7:
      Beep();
      return;
    case 8:
      if (col > 0) --col;
      break;
    case 13:
      col = 0;
      break;
    case 10:
      ++row;
      break;
    default:
      cells[(row * 80 + col) * 2] = ch;
      if (++col == 80) {
        col = 0;
        ++row;
      }
      break;
  }
  if (row == v.rows) {
    row = v.rows - 1;
    ScrollUp(0, 0, 79, v.rows - 1, cells[(row * 80 + col) * 2 + 1]);
  }
  SetCursor0(col, row);
}

void EgaInformation(Registers& r) {
  const Adapter a = V().adapter;
  if (a != Adapter::Ega && a != Adapter::Vga) return;
  r.set_bh(0);     // colour adapter in a colour mode
  r.set_bl(3);     // 256K of memory
  r.set_ch(0);     // feature bits
  r.set_cl(0x09);  // switches: enhanced colour display
}

}  // namespace

void VideoReset(const MachineConfig& config) {
  VideoState& v = V();
  v.adapter = config.video;
  v.rows = (config.rows == 43 || config.rows == 50) ? config.rows : 25;
  v.memory.assign(kVideoMemoryBytes, 0);
  for (size_t i = 0; i < v.memory.size(); i += 2) {
    v.memory[i] = kBlank;
    v.memory[i + 1] = kStartAttribute;
  }
  v.cursor_col = std::clamp(config.cursor_col, 1, 80) - 1;
  v.cursor_row = std::clamp(config.cursor_row, 1, v.rows) - 1;
  v.cursor_start = 6;
  v.cursor_end = 7;
  v.changed = true;
  v.status_reads = 0;
  const uint16_t status_port = Mono() ? 0x3BA : 0x3DA;
  MapPorts(status_port, status_port, StatusRegister, nullptr);
}

void Int10(Registers& r) {
  VideoState& v = V();
  switch (r.ah()) {
    case 0x01:
      v.cursor_start = r.ch();
      v.cursor_end = r.cl();
      MarkScreenChanged();
      break;
    case 0x02:
      if (r.bh() == 0) SetCursor0(r.dl(), r.dh());
      break;
    case 0x03:
      r.set_dh(static_cast<uint8_t>(v.cursor_row));
      r.set_dl(static_cast<uint8_t>(v.cursor_col));
      r.set_ch(v.cursor_start);
      r.set_cl(v.cursor_end);
      break;
    case 0x0E:
      Teletype(r.al());
      break;
    case 0x0F:
      r.set_al(Mono() ? 7 : 3);
      r.set_ah(80);
      r.set_bh(0);
      break;
    case 0x12:
      if (r.bl() == 0x10) {
        EgaInformation(r);
      } else if (r.bl() == 0x32) {
        if (v.adapter == Adapter::Mcga || v.adapter == Adapter::Vga) r.set_al(0x12);
      }
      break;
    case 0x1C:
      if (v.adapter == Adapter::Vga) {
        if (r.al() == 0) r.bx = 0x0D;  // 64-byte blocks for hardware, BIOS data, DAC
        r.set_al(0x1C);
      }
      break;
    default:
      break;
  }
}

void PokeVideo(uint16_t segment, uint16_t offset, uint8_t value) {
  if (segment != Segment() || offset >= V().memory.size()) return;
  V().memory[offset] = value;
  if (offset < ScreenBytes()) MarkScreenChanged();
}

uint8_t PeekVideo(uint16_t segment, uint16_t offset) {
  if (segment != Segment() || offset >= V().memory.size()) return 0xFF;
  return V().memory[offset];
}

void PokeVideoWord(uint16_t segment, uint16_t offset, uint16_t word) {
  PokeVideo(segment, offset, static_cast<uint8_t>(word & 0xFF));
  PokeVideo(segment, static_cast<uint16_t>(offset + 1), static_cast<uint8_t>(word >> 8));
}

ScreenState Screen() {
  const VideoState& v = V();
  ScreenState s;
  s.rows = v.rows;
  s.cursor_col = v.cursor_col + 1;
  s.cursor_row = v.cursor_row + 1;
  s.cursor_shown = (v.cursor_start & kCursorInvisible) == 0;
  s.cursor_start = v.cursor_start;
  s.cursor_end = v.cursor_end;
  s.cells = v.memory.data();
  return s;
}

Adapter VideoAdapter() { return V().adapter; }

uint8_t* VideoCells() { return V().memory.data(); }
int VideoRows() { return V().rows; }
int CursorColumn0() { return V().cursor_col; }
int CursorRow0() { return V().cursor_row; }

void SetCursor0(int col, int row) {
  VideoState& v = V();
  if (v.cursor_col == col && v.cursor_row == row) return;
  v.cursor_col = col;
  v.cursor_row = row;
  MarkScreenChanged();
}

void MarkScreenChanged() { V().changed = true; }

bool TakeScreenChanged() {
  const bool changed = V().changed;
  V().changed = false;
  return changed;
}

void ScrollUp(int left, int top, int right, int bottom, uint8_t attribute) {
  uint8_t* cells = V().memory.data();
  const size_t width = static_cast<size_t>(right - left + 1) * 2;
  for (int row = top; row < bottom; ++row)
    std::memmove(cells + (row * 80 + left) * 2, cells + ((row + 1) * 80 + left) * 2, width);
  FillCells(bottom, left, right, kBlank, attribute);
}

void FillCells(int row, int first_col, int last_col, uint8_t ch, uint8_t attribute) {
  uint8_t* cells = V().memory.data();
  for (int col = first_col; col <= last_col; ++col) {
    cells[(row * 80 + col) * 2] = ch;
    cells[(row * 80 + col) * 2 + 1] = attribute;
  }
  MarkScreenChanged();
}

}  // namespace pc
