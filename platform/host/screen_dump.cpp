/*
 * Renders a PC text screen as UTF-8 text and writes it to a file; the whole text is built in
 * memory before the file is opened.
 */
#include "platform/host/screen_dump.h"

#include <cstdio>
#include "platform/host/text/cp437.h"

namespace host {

std::string FormatScreenDump(const pc::ScreenState& screen) {
  std::string out = "screen " + std::to_string(screen.rows) + " rows, cursor " +
                    std::to_string(screen.cursor_col) + "," + std::to_string(screen.cursor_row) +
                    ", cursor " + (screen.cursor_shown ? "shown" : "hidden") + "\n";
  for (int row = 0; row < screen.rows; ++row) {
    // Each cell is a character byte followed by its attribute byte, 80 cells to a row, so row 1,
    // column 0 has its character at 160 and its attribute at 161.
    for (int col = 0; col < 80; ++col)
      AppendUtf8(out, Cp437ToUnicode(screen.cells[(row * 80 + col) * 2]));
    out += '\n';
  }
  out += '\n';
  static const char kHex[] = "0123456789ABCDEF";
  for (int row = 0; row < screen.rows; ++row) {
    for (int col = 0; col < 80; ++col) {
      const uint8_t attribute = screen.cells[(row * 80 + col) * 2 + 1];
      out += kHex[attribute >> 4];
      out += kHex[attribute & 15];
    }
    out += '\n';
  }
  return out;
}

bool WriteScreenDump(const std::string& path, const pc::ScreenState& screen) {
  const std::string text = FormatScreenDump(screen);
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  const bool written = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  // Buffered bytes may fail only at the close, so its result counts too.
  return std::fclose(f) == 0 && written;
}

}  // namespace host
