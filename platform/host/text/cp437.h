// Code page 437 glyphs as Unicode, both ways.
#pragma once
#include <cstdint>
#include <string>

namespace host {

// The Unicode code point of the glyph that a CP437 byte shows on a PC screen
// (0 shows as a blank, the control bytes as their graphic symbols).
char32_t Cp437ToUnicode(uint8_t byte);
// The same as UTF-8.
std::string Cp437ToUtf8(uint8_t byte);
// The CP437 byte of a code point; -1 when it has none. ASCII (control bytes
// included) maps to itself; the other glyphs map back to their bytes.
int UnicodeToCp437(char32_t code_point);
// Append the UTF-8 form of a code point.
void AppendUtf8(std::string& out, char32_t code_point);

}  // namespace host
