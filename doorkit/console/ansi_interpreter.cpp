// The local ANSI interpreter. The caller's terminal and the local window see
// the same sequences; this draws them on the window, in window coordinates,
// so the caller's row r is local screen row r + 2 while the status bar is on.
#include "doorkit/console/ansi_interpreter.h"

#include "doorkit/console/output_pipeline.h"
#include "doorkit/session/door_records.h"
#include "doorkit/session/door_state.h"
#include "platform/pc/text_window.h"

namespace {

constexpr uint8_t kEscape = 27;
constexpr uint8_t kFormFeed = 12;
constexpr size_t kMaxParamChars = 10;
constexpr int kMaxAnsiRow = 25;
constexpr int kMaxAnsiCol = 80;

// ANSI colour order (black, red, green, yellow, blue, magenta, cyan, white)
// onto the PC's colour numbers.
constexpr uint8_t kAnsiToPcColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// Take the next parameter from the left of AnsiParams: the digits before the
// first ";" (or all that is left), removed with their ";". Empty is 0. The
// value wraps at 32 bits, so ten digits can never overflow into trouble.
uint32_t TakeParam() {
  Text& params = Door.AnsiParams;
  size_t end = params.Find(";");
  const bool has_separator = end != std::string_view::npos;
  if (!has_separator) end = params.Length();
  uint32_t value = 0;
  for (size_t i = 0; i < end; ++i) value = value * 10u + static_cast<uint32_t>(params[i] - '0');
  params = has_separator ? params.Sub(end + 1, Text::kMax) : Text();
  return value;
}

// Cursor and colour commands use the low 8 bits of a parameter.
uint8_t TakeByteParam() { return static_cast<uint8_t>(TakeParam() & 0xFF); }

int TakeCount() {
  const uint8_t n = TakeByteParam();
  return n == 0 ? 1 : n;
}

void ClearWindowAndHome() {
  pc::ClearWindow();
  HomeTrackedCursor();
}

void CursorPosition() {
  int row = TakeByteParam();
  int col = TakeByteParam();
  if (row == 0) row = 1;
  if (col == 0) col = 1;
  if (row > kMaxAnsiRow) row = kMaxAnsiRow;
  if (col > kMaxAnsiCol) col = kMaxAnsiCol;
  pc::GotoXY(col, row);  // a row below the window is ignored there
}

void CursorUp() {
  int row = pc::WhereY() - TakeCount();
  if (row < 1) row = 1;
  pc::GotoXY(pc::WhereX(), row);
}

void CursorDown() {
  int row = pc::WhereY() + TakeCount();
  if (row > kMaxAnsiRow) row = kMaxAnsiRow;
  pc::GotoXY(pc::WhereX(), row);
}

void CursorForward() {
  int col = pc::WhereX() + TakeCount();
  if (col > kMaxAnsiCol) col = kMaxAnsiCol;
  pc::GotoXY(col, pc::WhereY());
}

void CursorBack() {
  int col = pc::WhereX() - TakeCount();
  if (col < 1) col = 1;
  pc::GotoXY(col, pc::WhereY());
}

void EraseDisplay() {
  while (!Door.AnsiParams.Empty()) {
    if ((TakeParam() & 0xFFFF) == 2) ClearWindowAndHome();
  }
}

uint8_t ApplyRendition(uint8_t a, uint8_t p) {
  if (p == 0) return 0x07;
  if (p == 1) return static_cast<uint8_t>(a | 0x08);
  if (p == 5) return static_cast<uint8_t>(a | 0x80);
  if (p == 7) {
    a = static_cast<uint8_t>(a & ~0x08);
    const uint8_t fg = a & 0x07;
    const uint8_t bg = (a >> 4) & 0x07;
    return static_cast<uint8_t>((a & 0x80) | (fg << 4) | bg);
  }
  if (p >= 30 && p <= 37) return static_cast<uint8_t>((a & 0xF8) | kAnsiToPcColour[p - 30]);
  if (p >= 40 && p <= 47) return static_cast<uint8_t>((a & 0x8F) | (kAnsiToPcColour[p - 40] << 4));
  return a;
}

void SelectRendition() {
  if (ConfigByte(Door.NodeConfig, NodeConfigField::IgnoreLocalColour) != 0) return;
  if (Door.AnsiParams.Empty()) return;
  uint8_t a = Door.TextAttribute;
  while (!Door.AnsiParams.Empty()) a = ApplyRendition(a, TakeByteParam());
  SetTextAttribute(a);
}

// Carry out the final letter c; any other character is dropped.
void RunCommand(uint8_t c) {
  switch (c) {
    case 'H':
    case 'f': CursorPosition(); break;
    case 'A': CursorUp(); break;
    case 'B': CursorDown(); break;
    case 'C': CursorForward(); break;
    case 'D': CursorBack(); break;
    case 'J': EraseDisplay(); break;
    case 'K': pc::ClearToEndOfRow(); break;
    case 'm': SelectRendition(); break;
    case 's':
      Door.SavedCol = static_cast<uint8_t>(pc::WhereX());
      Door.SavedRow = static_cast<uint8_t>(pc::WhereY());
      break;
    case 'u': pc::GotoXY(Door.SavedCol, Door.SavedRow); break;
    default: break;
  }
}

void FeedIdle(uint8_t c) {
  if (c == kEscape) {
    Door.AnsiState = AnsiStates::Escape;
  } else if (c == kFormFeed) {
    ClearWindowAndHome();
  } else {
    pc::WriteChar(c);
  }
}

void FeedEscape(uint8_t c) {
  if (c == '[') {
    Door.AnsiParams = Text();
    Door.AnsiState = AnsiStates::Sequence;
  } else {
    Door.AnsiState = AnsiStates::Idle;
  }
}

void FeedSequence(uint8_t c) {
  if ((c >= '0' && c <= '9') || c == ';') {
    if (Door.AnsiParams.Length() < kMaxParamChars) Door.AnsiParams.Append(c);
    return;
  }
  RunCommand(c);
  Door.AnsiState = AnsiStates::Idle;
  Door.AnsiParams = Text();
}

}  // namespace

void AnsiFeed(uint8_t ch) {
  switch (Door.AnsiState) {
    case AnsiStates::Idle: FeedIdle(ch); break;
    case AnsiStates::Escape: FeedEscape(ch); break;
    case AnsiStates::Sequence: FeedSequence(ch); break;
  }
}
