/*
 * Converts whole strings between UTF-8 and code page 437. Both functions that produce CP437 decode
 * the full input through DecodeUtf8 first, so malformed text is found before any output is built;
 * they differ in what they do then. The way back goes byte by byte and has no failure result.
 * Values below 0x80 keep their number and do not go through the host's tables.
 */
#include "bridge/cp437_text.h"

#include <cstdint>
#include <vector>

#include "platform/host/text/cp437.h"

namespace bridge {
namespace {

// The code points of valid UTF-8, or nullopt (overlong forms, surrogates and
// values past U+10FFFF are not valid).
std::optional<std::vector<char32_t>> DecodeUtf8(std::string_view text) {
  std::vector<char32_t> out;
  size_t i = 0;
  while (i < text.size()) {
    auto b = static_cast<uint8_t>(text[i]);
    // The lead byte's high bits give the number of bytes that follow; a stray continuation byte
    // (0x80 to 0xBF) or 0xF8 and above gives -1.
    int extra = b < 0x80 ? 0 : (b & 0xE0) == 0xC0 ? 1 : (b & 0xF0) == 0xE0 ? 2 : (b & 0xF8) == 0xF0 ? 3 : -1;
    if (extra < 0 || text.size() - i <= static_cast<size_t>(extra)) return std::nullopt;
    char32_t cp = extra == 0 ? b : extra == 1 ? (b & 0x1F) : extra == 2 ? (b & 0x0F) : (b & 0x07);
    for (int k = 1; k <= extra; ++k) {
      auto c = static_cast<uint8_t>(text[i + static_cast<size_t>(k)]);
      if ((c & 0xC0) != 0x80) return std::nullopt;
      cp = (cp << 6) | (c & 0x3F);
    }
    static constexpr char32_t kLeast[] = {0, 0x80, 0x800, 0x10000};
    // kLeast is the smallest value that needs each length: 0xC0 0x80 decodes to 0, below 0x80, and
    // is refused as overlong.
    if (cp < kLeast[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
    out.push_back(cp);
    i += static_cast<size_t>(extra) + 1;
  }
  return out;
}

bool AllAscii(std::string_view text) {
  for (char c : text)
    if (static_cast<uint8_t>(c) >= 0x80) return false;
  return true;
}

}  // namespace

std::string DropTextToCp437(std::string_view text) {
  if (AllAscii(text)) return std::string(text);
  auto points = DecodeUtf8(text);
  if (!points) return std::string(text);
  std::string out;
  for (char32_t cp : *points) {
    int byte = cp < 0x80 ? static_cast<int>(cp) : host::UnicodeToCp437(cp);
    out.push_back(byte < 0 ? '?' : static_cast<char>(byte));
  }
  return out;
}

std::optional<std::string> Utf8ToCp437(std::string_view text) {
  auto points = DecodeUtf8(text);
  if (!points) return std::nullopt;
  std::string out;
  for (char32_t cp : *points) {
    int byte = cp < 0x80 ? static_cast<int>(cp) : host::UnicodeToCp437(cp);
    // One character without a byte gives up the whole result, where DropTextToCp437 would put '?'.
    if (byte < 0) return std::nullopt;
    out.push_back(static_cast<char>(byte));
  }
  return out;
}

std::string Cp437ToUtf8Text(std::string_view bytes) {
  std::string out;
  for (char c : bytes) {
    auto b = static_cast<uint8_t>(c);
    if (b < 0x80)
      out.push_back(c);
    else
      host::AppendUtf8(out, host::Cp437ToUnicode(b));
  }
  return out;
}

std::string Cp437ToLogText(std::string_view bytes) {
  std::string out;
  for (char c : bytes) {
    auto b = static_cast<uint8_t>(c);
    if (b < 0x20 || b == 0x7F)
      out.push_back('?');
    else if (b < 0x80)
      out.push_back(c);
    else
      host::AppendUtf8(out, host::Cp437ToUnicode(b));
  }
  return out;
}

}  // namespace bridge
