// The sysop's two-line status bar on screen rows 1 and 2. It is written
// straight into text memory, never through the window, so it stays put while
// the window below it scrolls; nothing of it reaches the caller.
#include "doorkit/session/status_bar.h"

#include <cmath>
#include <cstdio>
#include <string>

#include "doorkit/console/colour_codes.h"
#include "doorkit/console/direct_video.h"
#include "doorkit/console/text_helpers.h"
#include "doorkit/session/door_records.h"
#include "doorkit/session/door_state.h"
#include "doorkit/session/session_clock.h"
#include "platform/pc/heap.h"
#include "platform/pc/text_window.h"
#include "platform/pc/video_bios.h"

namespace {

constexpr uint16_t kColourSegment = 0xB800;
constexpr uint16_t kMonoSegment = 0xB000;
constexpr uint8_t kBlink = 0x80;
constexpr int kScreenColumns = 80;
constexpr int kBarRows = 2;

uint8_t BarForeground() { return ConfigByte(Door.NodeConfig, NodeConfigField::BarForeground); }
uint8_t BarBackground() { return ConfigByte(Door.NodeConfig, NodeConfigField::BarBackground); }
bool Flag(size_t offset) { return DoorFlag(Door.DoorInfo, offset); }

// A monochrome display has its text memory at B000h; the bar goes there so
// that the sysop sees it. Every other display is written at B800h.
uint16_t BarSegment() { return VideoSegment == kMonoSegment ? kMonoSegment : kColourSegment; }

void WriteBarText(uint8_t col, uint8_t row, const Text& text) {
  WriteStatusText(col, row, text, BarForeground(), BarBackground());
}

void FillBarRows(uint8_t foreground, uint8_t background) {
  Text blanks(std::string(kScreenColumns, ' '));
  for (uint8_t row = 1; row <= kBarRows; ++row)
    WriteStatusText(1, row, blanks, foreground, background);
}

// A real rounded half away from zero, in decimal without a point.
Text AmountText(double amount) {
  char digits[400];
  // Adding +0.0 turns a rounded -0 into 0.
  std::snprintf(digits, sizeof digits, "%.0f", std::round(amount) + 0.0);
  return Text(digits);
}

Text TransferField(const char* label, size_t amount_offset, size_t count_offset) {
  Text figures = AmountText(GetReal(Door.DoorInfo.bytes, amount_offset)) + Text("(") +
                 IntToText(GetI32(Door.DoorInfo.bytes, count_offset)) + Text(")");
  return Text(label) + PadRight(figures, 16);
}

void DrawUserName() {
  uint8_t foreground = BarForeground();
  if (Flag(DoorInfoField::PagePending)) {
    foreground =
        static_cast<uint8_t>(ConfigByte(Door.NodeConfig, NodeConfigField::BarHighlight) + kBlink);
  }
  WriteStatusText(1, 1, PadRight(UserName(Door.DoorInfo), 28), foreground, BarBackground());
}

void DrawSecurityLevel() {
  uint8_t level = GetU8(Door.DoorInfo.bytes, DoorInfoField::SecurityLevel);
  WriteBarText(30, 1, Text("SecLvl:[") + PadRight(IntToText(level), 3) + Text("]"));
}

void DrawTimeLeft() {
  WriteBarText(43, 1, Text("Left: ") + PadRight(IntToText(TimeLeft() / 60), 11));
}

void DrawFlags() {
  Text letters;
  letters.Append(AnsiGraphics() ? 'A' : 'a');
  letters.Append(Flag(DoorInfoField::FlagS) ? 'S' : 's');
  letters.Append(Flag(DoorInfoField::ChatAvailable) ? 'C' : 'c');
  letters.Append(Flag(DoorInfoField::CaptureOn) ? 'Q' : 'q');
  letters.Append(Flag(DoorInfoField::FlagF) ? 'F' : 'f');
  WriteBarText(61, 1, Text("Flags:[") + letters + Text("-]"));
}

// "kb" are thousands of bytes.
void DrawFreeMemory() {
  int32_t thousands = static_cast<int32_t>(pc::HeapFreeTotal() / 1000);
  WriteBarText(76, 1, PadLeft(IntToText(thousands) + Text("kb"), 5));
}

void DrawSecondRow() {
  WriteBarText(1, 2, PadRight(SecondName(Door.DoorInfo), 28));
  WriteBarText(
      30, 2,
      Text("CnfAxs:[") + PadRight(UpperCase(ConferenceAccess(Door.DoorInfo)), 3) + Text("]"));
  WriteBarText(43, 2,
               TransferField("UL:", DoorInfoField::UploadAmount, DoorInfoField::UploadCount));
  WriteBarText(62, 2,
               TransferField("DL:", DoorInfoField::DownloadAmount, DoorInfoField::DownloadCount));
}

}  // namespace

void WriteStatusText(uint8_t col, uint8_t row, const Text& text, uint8_t foreground,
                     uint8_t background) {
  const uint8_t attribute = static_cast<uint8_t>(background * 16 + foreground);
  const uint16_t segment = BarSegment();
  for (size_t i = 0; i < text.Length(); ++i) {
    size_t cell = static_cast<size_t>(row - 1) * kScreenColumns + (col - 1) + i;
    pc::PokeVideoWord(segment, static_cast<uint16_t>(cell * 2),
                      static_cast<uint16_t>(text[i] | attribute << 8));
  }
}

void DrawStatusBar(BarMode mode) {
  switch (mode) {
    case BarMode::BarAll:
      DrawUserName();
      DrawSecurityLevel();
      DrawTimeLeft();
      DrawFlags();
      DrawFreeMemory();
      DrawSecondRow();
      break;
    case BarMode::BarTime:
      if (!UserName(Door.DoorInfo).Empty()) DrawTimeLeft();
      DrawFreeMemory();
      break;
    case BarMode::BarClear:
      FillBarRows(BarForeground(), BarBackground());
      break;
    case BarMode::BarFlags:
      DrawFlags();
      break;
    case BarMode::BarErase:
      FillBarRows(0, 0);
      break;
  }
}

// F10. The cursor keeps its screen cell both ways, except that showing the
// bar while the cursor is on row 1 or 2 leaves it two rows lower, inside the
// window (the move back up falls outside the window and is not made).
void ToggleStatusBar() {
  const int x = pc::WhereX();
  const int y = pc::WhereY();
  if (Flag(DoorInfoField::StatusBarOn)) {
    SetDoorFlag(Door.DoorInfo, DoorInfoField::StatusBarOn, false);
    pc::SetWindow(1, 1, kScreenColumns, Door.LastRow);
    DrawStatusBar(BarMode::BarErase);
    pc::GotoXY(x, y + 2);
  } else {
    SetDoorFlag(Door.DoorInfo, DoorInfoField::StatusBarOn, true);
    SetTextWindow();
    DrawStatusBar(BarMode::BarClear);
    DrawStatusBar(BarMode::BarAll);
    pc::GotoXY(x, y - 2);
  }
}

void SetTextWindow() {
  const int x = pc::WhereX();
  const int y = pc::WhereY();
  pc::SetWindow(1, Flag(DoorInfoField::StatusBarOn) ? 3 : 1, kScreenColumns, Door.LastRow);
  pc::GotoXY(x, y);
}

void AdjustTimeLimit(int16_t seconds) {
  // Wraps as the 32-bit field would rather than overflowing.
  uint32_t sum = static_cast<uint32_t>(SecondsLeft(Door.DoorInfo)) + static_cast<uint32_t>(seconds);
  SetSecondsLeft(Door.DoorInfo, static_cast<int32_t>(sum));
  if (Flag(DoorInfoField::StatusBarOn)) DrawStatusBar(BarMode::BarTime);
}
