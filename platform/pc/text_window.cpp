// The local text window. Its cursor is the BIOS cursor: the window keeps no
// cursor of its own, so interrupt 10h function 02h and GotoXY move the same
// cursor. Coordinates here are 1-based; the video layer's are 0-based.
#include "platform/pc/text_window.h"

#include <algorithm>
#include "platform/pc/device_state.h"

namespace pc {
namespace {

struct WindowState {
  int left = 1, top = 1, right = 80, bottom = 25;  // screen coordinates
  uint8_t attribute = 0x07;
};

WindowState& W() {
  static WindowState w;
  return w;
}

int Width() { return W().right - W().left + 1; }
int Height() { return W().bottom - W().top + 1; }

// The cursor in screen coordinates, brought into the window when something
// outside (a BIOS call) has left it elsewhere.
void CursorInWindow(int* col, int* row) {
  *col = std::clamp(CursorColumn0() + 1, W().left, W().right);
  *row = std::clamp(CursorRow0() + 1, W().top, W().bottom);
}

void PlaceCursor(int col, int row) { SetCursor0(col - 1, row - 1); }

}  // namespace

void TextWindowReset() {
  W() = WindowState{};
  W().bottom = VideoRows();
}

int ScreenRows() { return VideoRows(); }

void SetWindow(int left, int top, int right, int bottom) {
  if (left < 1 || top < 1 || right > 80 || bottom > VideoRows() || left > right || top > bottom)
    return;
  W().left = left;
  W().top = top;
  W().right = right;
  W().bottom = bottom;
  PlaceCursor(left, top);
}

int WindowLeft() { return W().left; }
int WindowTop() { return W().top; }
int WindowRight() { return W().right; }
int WindowBottom() { return W().bottom; }

int WhereX() { return CursorColumn0() + 1 - W().left + 1; }
int WhereY() { return CursorRow0() + 1 - W().top + 1; }

void GotoXY(int x, int y) {
  if (x < 1 || y < 1 || x > Width() || y > Height()) return;
  PlaceCursor(W().left + x - 1, W().top + y - 1);
}

void WriteChar(uint8_t ch) {
  const WindowState& w = W();
  int col, row;
  CursorInWindow(&col, &row);
  switch (ch) {
    case 7:
      Beep();
      return;
    case 8:
      if (col > w.left) --col;
      break;
    case 13:
      col = w.left;
      break;
    case 10:
      ++row;
      break;
    default:
      FillCells(row - 1, col - 1, col - 1, ch, w.attribute);
      if (++col > w.right) {
        col = w.left;
        ++row;
      }
      break;
  }
  if (row > w.bottom) {
    ScrollUp(w.left - 1, w.top - 1, w.right - 1, w.bottom - 1, w.attribute);
    row = w.bottom;
  }
  PlaceCursor(col, row);
}

void WriteText(std::string_view text) {
  for (char c : text) WriteChar(static_cast<uint8_t>(c));
}

void WriteLine(std::string_view text) {
  WriteText(text);
  WriteLineEnd();
}

void WriteLineEnd() {
  WriteChar(13);
  WriteChar(10);
}

void ClearWindow() {
  const WindowState& w = W();
  for (int row = w.top; row <= w.bottom; ++row)
    FillCells(row - 1, w.left - 1, w.right - 1, ' ', w.attribute);
  PlaceCursor(w.left, w.top);
}

void ClearToEndOfRow() {
  int col, row;
  CursorInWindow(&col, &row);
  FillCells(row - 1, col - 1, W().right - 1, ' ', W().attribute);
}

void ScrollWindowUp() {
  const WindowState& w = W();
  ScrollUp(w.left - 1, w.top - 1, w.right - 1, w.bottom - 1, w.attribute);
}

uint8_t TextAttr() { return W().attribute; }
void SetTextAttr(uint8_t attribute) { W().attribute = attribute; }

}  // namespace pc
