/*
 * Makes lines fit to show on a terminal by replacing control bytes with \xHH. The two functions
 * differ above 127: one translates to UTF-8 glyphs, the other escapes.
 */
#include "platform/host/terminal_line.h"

#include <cstdint>
#include "platform/host/text/cp437.h"

namespace host {
namespace {

void AppendEscaped(std::string& out, uint8_t byte) {
  static const char kHex[] = "0123456789ABCDEF";
  out += "\\x";
  out.push_back(kHex[byte >> 4]);
  out.push_back(kHex[byte & 15]);
}

}  // namespace

std::string PcLineForTerminal(std::string_view cp437) {
  std::string text;
  for (char c : cp437) {
    // Where char is signed, bytes from 0x80 up would be negative and pass the < 0x20 test as
    // control bytes.
    const auto byte = static_cast<uint8_t>(c);
    if (byte < 0x20 || byte == 0x7F)
      AppendEscaped(text, byte);
    else if (byte < 0x80)
      text.push_back(c);
    else
      text += Cp437ToUtf8(byte);
  }
  return text;
}

std::string EscapedForTerminal(std::string_view line) {
  std::string text;
  for (char c : line) {
    const auto byte = static_cast<uint8_t>(c);
    if (byte >= 0x20 && byte < 0x7F)
      text.push_back(c);
    else
      AppendEscaped(text, byte);
  }
  return text;
}

}  // namespace host
