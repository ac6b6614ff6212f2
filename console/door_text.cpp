#include "console/door_text.h"

namespace vconsole {
namespace {

// The next character of well-formed UTF-8 at `i` (its length in *len), or
// -1 for a byte that does not start one.
long NextCodePoint(const std::string& s, size_t i, size_t* len) {
  const auto b = static_cast<unsigned char>(s[i]);
  size_t n;
  char32_t cp;
  if (b < 0x80) {
    *len = 1;
    return b;
  }
  if (b >= 0xC2 && b <= 0xDF) n = 2, cp = b & 0x1F;
  else if (b >= 0xE0 && b <= 0xEF) n = 3, cp = b & 0x0F;
  else if (b >= 0xF0 && b <= 0xF4) n = 4, cp = b & 0x07;
  else return -1;
  if (i + n > s.size()) return -1;
  for (size_t k = 1; k < n; ++k) {
    const auto c = static_cast<unsigned char>(s[i + k]);
    if ((c & 0xC0) != 0x80) return -1;
    cp = cp << 6 | (c & 0x3F);
  }
  // Overlong forms, surrogates and past U+10FFFF are not well-formed.
  if ((n == 3 && cp < 0x800) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
      (cp >= 0xD800 && cp <= 0xDFFF))
    return -1;
  *len = n;
  return static_cast<long>(cp);
}

bool Shows(char32_t cp) {
  if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F)) return false;
  // Bidirectional embeddings, overrides and isolates reorder what follows
  // them on the terminal's line.
  if ((cp >= 0x202A && cp <= 0x202E) || (cp >= 0x2066 && cp <= 0x2069) || cp == 0x200E || cp == 0x200F ||
      cp == 0x061C)
    return false;
  return true;
}

}  // namespace

std::string PrintableText(const std::string& utf8, size_t max_chars) {
  std::string out;
  size_t chars = 0;
  size_t i = 0;
  while (i < utf8.size()) {
    if (chars == max_chars) {
      out += "...";
      break;
    }
    size_t len = 1;
    const long cp = NextCodePoint(utf8, i, &len);
    if (cp < 0 || !Shows(static_cast<char32_t>(cp)))
      out.push_back('?');
    else
      out.append(utf8, i, len);
    i += len;
    ++chars;
  }
  return out;
}

}  // namespace vconsole
