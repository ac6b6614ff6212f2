// Fixed-width fields, upper-casing, decimal conversion, the file test and the
// flag toggle that the whole door kit shares.
#include "doorkit/console/text_helpers.h"

#include <string>

#include "doorkit/session/door_state.h"
#include "platform/pc/dos_files.h"

namespace {

// No field is ever wider than this.
constexpr int kMaxFieldWidth = 50;

size_t FieldWidth(int8_t width) {
  if (width < 0) return 0;
  return width > kMaxFieldWidth ? kMaxFieldWidth : static_cast<size_t>(width);
}

int HexDigitValue(uint8_t ch) {
  if (ch >= '0' && ch <= '9') return ch - '0';
  if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
  if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
  return -1;
}

}  // namespace

Text PadLeft(const Text& text, int8_t width) {
  size_t w = FieldWidth(width);
  if (text.Length() >= w) return text.Sub(0, w);
  return Text(std::string(w - text.Length(), ' ')) + text;
}

Text PadRight(const Text& text, int8_t width) {
  size_t w = FieldWidth(width);
  Text result = text.Sub(0, w);
  result.SetLength(w);
  return result;
}

Text UpperCase(const Text& text) {
  Text result = text;
  for (size_t i = 0; i < result.Length(); ++i) {
    uint8_t ch = result[i];
    if (ch >= 'a' && ch <= 'z') result.Set(i, static_cast<uint8_t>(ch - 'a' + 'A'));
  }
  return result;
}

bool FileExists(const Text& name) { return pc::FileSearch(name.View()); }

Text IntToText(int32_t value) { return Text(std::to_string(value)); }

Text OneChar(uint8_t ch) {
  Text t;
  t.Append(ch);
  return t;
}

// Leading blanks, an optional sign, then decimal digits or "$" and hex
// digits. On any fault ConvertError is the 1-based position of the first
// character that cannot belong to the number (the position just past the end
// when the text stops too early) and the result is 0.
int32_t TextToInt(const Text& text) {
  const size_t n = text.Length();
  size_t i = 0;
  auto fail = [&](size_t index) {
    Door.ConvertError = static_cast<int16_t>(index + 1);
    return 0;
  };
  while (i < n && text[i] == ' ') ++i;
  bool negative = false;
  if (i < n && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  int base = 10;
  if (i < n && text[i] == '$') {
    base = 16;
    ++i;
  }
  if (i >= n) return fail(i);
  // The magnitude may reach 2^31 only for a negative number.
  const int64_t limit = negative ? int64_t{1} << 31 : (int64_t{1} << 31) - 1;
  int64_t magnitude = 0;
  for (; i < n; ++i) {
    int digit = base == 16 ? HexDigitValue(text[i])
                           : (text[i] >= '0' && text[i] <= '9' ? text[i] - '0' : -1);
    if (digit < 0) return fail(i);
    magnitude = magnitude * base + digit;
    if (magnitude > limit) return fail(i);
  }
  Door.ConvertError = 0;
  return static_cast<int32_t>(negative ? -magnitude : magnitude);
}

void Toggle(uint8_t& flag) { flag = flag != 0 ? 0 : 1; }

// An empty directory means the current one: the name is used alone rather
// than being put in the root.
Text JoinPath(const Text& directory, const Text& name) {
  if (directory.Empty()) return name;
  if (directory.Last() == '\\') return directory + name;
  return directory + Text("\\") + name;
}
