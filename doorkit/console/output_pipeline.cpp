// The output pipeline: every text goes to the caller first, then to the
// capture file, and only then to the local screen, so that the capture file
// and the caller's screen follow the text's order exactly.
#include "doorkit/console/output_pipeline.h"

#include "doorkit/console/ansi_interpreter.h"
#include "doorkit/console/direct_video.h"
#include "doorkit/console/text_helpers.h"
#include "doorkit/session/door_port.h"
#include "doorkit/session/door_records.h"
#include "doorkit/session/door_state.h"
#include "platform/pc/dos_files.h"
#include "platform/pc/registers.h"
#include "platform/pc/text_window.h"
#include "platform/pc/video_bios.h"

namespace {

constexpr uint8_t kBackspace = 8;
constexpr uint8_t kLineFeed = 10;
constexpr uint8_t kReturn = 13;
constexpr uint8_t kLastCol = 80;

bool StatusBarOn() { return DoorFlag(Door.DoorInfo, DoorInfoField::StatusBarOn); }

// Window rows are screen rows less the two status-bar rows while it is shown.
uint8_t WindowRowOffset() { return StatusBarOn() ? 2 : 0; }

void SendToCaller(const Text& text) {
  for (size_t i = 0; i < text.Length(); ++i) {
    const uint8_t ch = text[i];
    if (ch == kBackspace) {
      // Backspace, space, backspace: the character is erased over there too.
      SessionSendChar(kBackspace);
      SessionSendChar(' ');
      SessionSendChar(kBackspace);
    } else {
      SessionSendChar(ch);
    }
  }
}

void FastWriteChar(uint8_t ch) {
  FastWrite(OneChar(ch), Door.CursorRow, Door.CursorCol, Door.TextAttribute);
}

// One character at the tracked cursor. A backspace on column 1 clears that
// cell and stays there, which is what the caller's terminal makes of the
// backspace, space, backspace it receives.
void DrawRawChar(uint8_t ch) {
  if (ch == kLineFeed) {
    // nothing drawn, the cursor stays
  } else if (ch == kReturn) {
    ++Door.CursorRow;
    Door.CursorCol = 1;
  } else if (ch == kBackspace) {
    if (Door.CursorCol > 1) --Door.CursorCol;
    FastWriteChar(' ');
  } else {
    FastWriteChar(ch);
    ++Door.CursorCol;
  }
  if (Door.CursorCol > kLastCol) {
    Door.CursorCol = 1;
    ++Door.CursorRow;
  }
  if (Door.CursorRow > Door.LastRow) {
    Door.CursorRow = Door.LastRow;
    Door.CursorCol = 1;
    pc::ScrollWindowUp();
  }
}

}  // namespace

void SendText(const Text& text) {
  if (!DoorFlag(Door.DoorInfo, DoorInfoField::LocalSession)) SendToCaller(text);
  if (DoorFlag(Door.DoorInfo, DoorInfoField::CaptureOn)) pc::WriteTextFile(Door.CaptureFile, text.View());
}

void WriteAnsi(const Text& text) {
  SendText(text);
  for (size_t i = 0; i < text.Length(); ++i) AnsiFeed(text[i]);
  Door.CursorCol = static_cast<uint8_t>(pc::WhereX());
  Door.CursorRow = static_cast<uint8_t>(pc::WhereY() + WindowRowOffset());
}

void WriteAnsiLn(const Text& text) { WriteAnsi(text + Text("\r\n")); }

void WriteRaw(const Text& text) {
  SendText(text);
  for (size_t i = 0; i < text.Length(); ++i) DrawRawChar(text[i]);
}

void EraseChars(uint8_t count) {
  if (count == 0) return;
  const Text erase("\b \b");
  for (uint8_t i = 0; i < count; ++i) {
    pc::WriteText(erase.View());
    SendText(erase);
  }
  Door.CursorCol = static_cast<uint8_t>(pc::WhereX());
}

void PlaceCursor(uint8_t col, uint8_t row) {
  pc::Registers r;
  r.set_ah(0x02);
  r.set_bh(0);
  r.set_dh(static_cast<uint8_t>(row - 1));
  r.set_dl(static_cast<uint8_t>(col - 1));
  pc::Int10(r);
}

void SetTextAttribute(uint8_t attribute) {
  Door.TextAttribute = attribute;
  pc::SetTextAttr(attribute);
}

void HomeTrackedCursor() {
  Door.CursorCol = 1;
  Door.CursorRow = static_cast<uint8_t>(1 + WindowRowOffset());
}
