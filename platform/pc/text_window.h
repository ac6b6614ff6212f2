// The local text window (the console services the door uses for window
// output): all coordinates are 1-based and relative to the window.
#pragma once
#include <cstdint>
#include <string_view>

namespace pc {

int ScreenRows();  // 25, 43 or 50

// Set the window (screen coordinates, inclusive); the cursor goes to its top
// left. Invalid windows are ignored.
void SetWindow(int left, int top, int right, int bottom);
int WindowLeft();
int WindowTop();
int WindowRight();
int WindowBottom();

int WhereX();  // window cursor column
int WhereY();  // window cursor row
// Move the window cursor; a position outside the window is ignored.
void GotoXY(int x, int y);

// Teletype output at the window cursor: BEL beeps, BS moves left unless at the
// left edge, CR to column 1, LF one row down (scrolling at the last row),
// every other byte drawn in TextAttr(), wrapping after the right edge.
void WriteChar(uint8_t ch);
void WriteText(std::string_view text);
void WriteLine(std::string_view text);  // text then CR LF
void WriteLineEnd();                    // CR LF

void ClearWindow();      // spaces in TextAttr(), cursor to the top left
void ClearToEndOfRow();  // from the cursor to the window's right edge
void ScrollWindowUp();   // top row lost, a blank row in TextAttr() at the bottom

uint8_t TextAttr();
void SetTextAttr(uint8_t attribute);

}  // namespace pc
