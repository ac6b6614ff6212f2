// The local direct-video writer: cells stored straight into text video memory,
// with the retrace wait that keeps a CGA free of snow.
#include "doorkit/console/direct_video.h"

#include "platform/pc/registers.h"
#include "platform/pc/video_bios.h"

uint16_t VideoSegment = 0xB800;
bool SnowCheck = false;

namespace {

constexpr uint8_t kMonoMode = 7;
constexpr uint16_t kCgaStatusPort = 0x3DA;
constexpr uint8_t kHorizontalRetrace = 0x01;
constexpr uint8_t kVerticalRetrace = 0x08;

uint8_t CurrentVideoMode() {
  pc::Registers r;
  r.set_ah(0x0F);
  pc::Int10(r);
  return r.al();
}

// Video state buffer size: only a VGA BIOS knows the function.
bool VgaPresent() {
  pc::Registers r;
  r.ax = 0x1C00;
  r.cx = 0xFFFF;
  pc::Int10(r);
  return r.al() == 0x1C;
}

bool McgaPresent() {
  pc::Registers r;
  r.ax = 0x1200;
  r.set_bl(0x32);
  pc::Int10(r);
  return r.al() == 0x12;
}

// EGA information: an EGA changes CX and reports in BH whether it is a
// colour (0) or a monochrome (1) adapter; any other BH is no EGA.
bool EgaAnswered(uint8_t* kind) {
  pc::Registers r;
  r.set_ah(0x12);
  r.bx = 0xFF10;
  r.cx = 0xFFFF;
  pc::Int10(r);
  *kind = r.bh();
  return r.cx != 0xFFFF;
}

// Store only while the CGA does not fetch from its memory: at once during a
// vertical retrace, else at the start of the next horizontal retrace.
void WaitForRetrace() {
  if (pc::PortIn(kCgaStatusPort) & kVerticalRetrace) return;
  while (pc::PortIn(kCgaStatusPort) & kHorizontalRetrace) {
  }
  while (!(pc::PortIn(kCgaStatusPort) & kHorizontalRetrace)) {
  }
}

}  // namespace

VideoKind ActiveVideoKind(uint8_t mode, bool vga_answered, bool mcga_answered, bool ega_answered,
                          uint8_t ega_kind) {
  if (vga_answered) return VideoKind::Vga;
  if (mcga_answered) return VideoKind::Mcga;
  // An EGA counts only when it drives the mode on screen; otherwise the
  // other adapter of a two-screen system is the active one.
  const bool mono_mode = mode == kMonoMode;
  if (ega_answered && ((ega_kind == 1 && mono_mode) || (ega_kind == 0 && !mono_mode)))
    return VideoKind::Ega;
  return mono_mode ? VideoKind::Mono : VideoKind::Cga;
}

void VideoInit() {
  const uint8_t mode = CurrentVideoMode();
  VideoSegment = mode == kMonoMode ? 0xB000 : 0xB800;
  // The probes are tried in order; the first that answers decides.
  const bool vga = VgaPresent();
  const bool mcga = !vga && McgaPresent();
  uint8_t ega_kind = 0xFF;
  const bool ega = !vga && !mcga && EgaAnswered(&ega_kind);
  SnowCheck = ActiveVideoKind(mode, vga, mcga, ega, ega_kind) == VideoKind::Cga;
}

void FastWrite(const Text& text, uint8_t row, uint8_t col, uint8_t attribute) {
  uint16_t offset = static_cast<uint16_t>((row - 1) * 160 + (col - 1) * 2);
  for (size_t i = 0; i < text.Length(); ++i) {
    const uint16_t cell = static_cast<uint16_t>(text[i] | (attribute << 8));
    if (SnowCheck) WaitForRetrace();
    pc::PokeVideoWord(VideoSegment, offset, cell);
    offset = static_cast<uint16_t>(offset + 2);
  }
}
