// SCAFFOLD: placeholder until the real implementation lands; every entry aborts.
#include <cstdlib>
#include "platform/pc/text_window.h"
namespace pc {
int ScreenRows() { std::abort(); }
void SetWindow(int, int, int, int) { std::abort(); }
int WindowLeft() { std::abort(); }
int WindowTop() { std::abort(); }
int WindowRight() { std::abort(); }
int WindowBottom() { std::abort(); }
int WhereX() { std::abort(); }
int WhereY() { std::abort(); }
void GotoXY(int, int) { std::abort(); }
void WriteChar(uint8_t) { std::abort(); }
void WriteText(std::string_view) { std::abort(); }
void WriteLine(std::string_view) { std::abort(); }
void WriteLineEnd() { std::abort(); }
void ClearWindow() { std::abort(); }
void ClearToEndOfRow() { std::abort(); }
void ScrollWindowUp() { std::abort(); }
uint8_t TextAttr() { std::abort(); }
void SetTextAttr(uint8_t) { std::abort(); }
}
