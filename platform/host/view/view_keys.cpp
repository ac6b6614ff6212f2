#include "platform/host/view/view_keys.h"

#include <array>

#include "platform/host/text/cp437.h"

namespace host {
namespace {

constexpr uint8_t kEsc = 0x1B;
// Longest escape sequence worth waiting for; anything longer is noise.
constexpr size_t kMaxSequence = 32;

// Scan codes of the US keyboard for the printable ASCII characters.
struct ScanRow {
  const char* plain;
  const char* shifted;
  uint8_t first_scan;
};
constexpr ScanRow kScanRows[] = {
    {"1234567890-=", "!@#$%^&*()_+", 0x02},
    {"qwertyuiop[]", "QWERTYUIOP{}", 0x10},
    {"asdfghjkl;'`", "ASDFGHJKL:\"~", 0x1E},
    {"\\zxcvbnm,./", "|ZXCVBNM<>?", 0x2B},
};

constexpr std::array<uint8_t, 128> MakeScanTable() {
  std::array<uint8_t, 128> table{};
  for (const ScanRow& row : kScanRows) {
    for (int i = 0; row.plain[i] != 0; ++i) {
      table[static_cast<uint8_t>(row.plain[i])] = static_cast<uint8_t>(row.first_scan + i);
      table[static_cast<uint8_t>(row.shifted[i])] = static_cast<uint8_t>(row.first_scan + i);
    }
  }
  table[' '] = 0x39;
  return table;
}
constexpr std::array<uint8_t, 128> kScanOf = MakeScanTable();

bool IsLetter(uint8_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The key of a plain ASCII byte, control bytes as the PC's Ctrl keys.
uint16_t AsciiKey(uint8_t c) {
  switch (c) {
    case 0: return ExtendedKey(0x03);      // Ctrl-@ (Ctrl-2)
    case 8: case 127: return PcKey(0x0E, 8);  // Backspace, from ^H or DEL
    case 9: return PcKey(0x0F, 9);
    case 13: return PcKey(0x1C, 13);
    case 27: return PcKey(0x01, 27);
    case 28: return PcKey(0x2B, 28);       // Ctrl-backslash
    case 29: return PcKey(0x1B, 29);       // Ctrl-]
    case 30: return PcKey(0x07, 30);       // Ctrl-^ (Ctrl-6)
    case 31: return PcKey(0x0C, 31);       // Ctrl-_ (Ctrl-minus)
    default: break;
  }
  if (c >= 1 && c <= 26) return PcKey(kScanOf['a' + c - 1], c);
  return PcKey(kScanOf[c], c);
}

// Alt with a letter, digit, '-' or '='; 0 when the PC has no such key.
uint16_t AltKey(uint8_t c) {
  if (IsLetter(c)) return ExtendedKey(kScanOf[c | 0x20]);
  if (c >= '1' && c <= '9') return ExtendedKey(static_cast<uint8_t>(120 + c - '1'));
  if (c == '0') return ExtendedKey(129);
  if (c == '-') return ExtendedKey(130);
  if (c == '=') return ExtendedKey(131);
  return 0;
}

// The keys that terminals send as escape sequences, with the PC scan code
// each gives plain, with Shift, with Ctrl and with Alt. The PC has no
// Shift-, Alt- or (for some) Ctrl- forms of the cursor keys on the classic
// keyboard services; those give the plain key.
enum Named : uint8_t {
  kNone, kF1, kF2, kF3, kF4, kF5, kF6, kF7, kF8, kF9, kF10,
  kUp, kDown, kLeft, kRight, kHome, kEnd, kPgUp, kPgDn, kIns, kDel, kBackTab, kKeypadEnter,
};
struct NamedScans {
  uint8_t plain, shift, ctrl, alt;
};
constexpr NamedScans kNamedScans[] = {
    {0, 0, 0, 0},                                                    // kNone
    {59, 84, 94, 104}, {60, 85, 95, 105}, {61, 86, 96, 106}, {62, 87, 97, 107},
    {63, 88, 98, 108}, {64, 89, 99, 109}, {65, 90, 100, 110}, {66, 91, 101, 111},
    {67, 92, 102, 112}, {68, 93, 103, 113},                          // F1-F10
    {72, 72, 72, 72}, {80, 80, 80, 80},                              // Up, Down
    {75, 75, 115, 75}, {77, 77, 116, 77},                            // Left, Right
    {71, 71, 119, 71}, {79, 79, 117, 79},                            // Home, End
    {73, 73, 132, 73}, {81, 81, 118, 81},                            // PgUp, PgDn
    {82, 82, 82, 82}, {83, 83, 83, 83},                              // Ins, Del
    {15, 15, 15, 15},                                                // Shift-Tab
    {0, 0, 0, 0},                                                    // keypad Enter
};

// xterm's modifier parameter: 1 + (1 Shift, 2 Alt, 4 Ctrl, 8 Meta).
constexpr int kShiftBit = 1, kAltBit = 2, kCtrlBit = 4, kMetaBit = 8;

uint16_t NamedKey(Named named, int modifier_bits) {
  if (named == kKeypadEnter) return PcKey(0x1C, 13);
  const NamedScans& s = kNamedScans[named];
  // The PC's keyboard gives Alt precedence over Ctrl, and Ctrl over Shift.
  if (modifier_bits & (kAltBit | kMetaBit)) return ExtendedKey(s.alt);
  if (modifier_bits & kCtrlBit) return ExtendedKey(s.ctrl);
  if (modifier_bits & kShiftBit) return ExtendedKey(s.shift);
  return ExtendedKey(s.plain);
}

// ESC [ N ~ (xterm, tmux, screen, the Linux console, rxvt): N and the key.
// The Linux console and rxvt send F13-F20 (25-34) for Shift-F1 to Shift-F8;
// F11 and F12 (23, 24) have no key on the classic keyboard services.
struct TildeKey {
  int number;
  Named named;
  int modifier_bits;
};
constexpr TildeKey kTildeKeys[] = {
    {1, kHome, 0},    {2, kIns, 0},     {3, kDel, 0},     {4, kEnd, 0},
    {5, kPgUp, 0},    {6, kPgDn, 0},    {7, kHome, 0},    {8, kEnd, 0},
    {11, kF1, 0},     {12, kF2, 0},     {13, kF3, 0},     {14, kF4, 0},
    {15, kF5, 0},     {17, kF6, 0},     {18, kF7, 0},     {19, kF8, 0},
    {20, kF9, 0},     {21, kF10, 0},    {23, kNone, 0},   {24, kNone, 0},
    {25, kF1, kShiftBit}, {26, kF2, kShiftBit}, {28, kF3, kShiftBit}, {29, kF4, kShiftBit},
    {31, kF5, kShiftBit}, {32, kF6, kShiftBit}, {33, kF7, kShiftBit}, {34, kF8, kShiftBit},
};

// ESC [ X and ESC O X, also with xterm's modifier (ESC [1;5A, ESC O5P).
struct FinalKey {
  char final;
  Named named;
};
constexpr FinalKey kFinalKeys[] = {
    {'A', kUp},   {'B', kDown}, {'C', kRight}, {'D', kLeft}, {'H', kHome},
    {'F', kEnd},  {'P', kF1},   {'Q', kF2},    {'R', kF3},   {'S', kF4},
    {'Z', kBackTab},
};
// ESC O X only: the keypad in application mode.
struct KeypadKey {
  char final;
  char character;
};
constexpr KeypadKey kKeypadKeys[] = {
    {'j', '*'}, {'k', '+'}, {'l', ','}, {'m', '-'}, {'n', '.'}, {'o', '/'},
    {'p', '0'}, {'q', '1'}, {'r', '2'}, {'s', '3'}, {'t', '4'}, {'u', '5'},
    {'v', '6'}, {'w', '7'}, {'x', '8'}, {'y', '9'}, {'X', '='},
};

DecodedKey Key(size_t length, uint16_t key) { return {DecodedKey::kKey, length, key}; }
DecodedKey Skip(size_t length) { return {DecodedKey::kSkip, length, 0}; }
DecodedKey NeedMore() { return {DecodedKey::kNeedMore, 0, 0}; }
DecodedKey EscKey() { return Key(1, AsciiKey(kEsc)); }

DecodedKey NamedOrSkip(size_t length, Named named, int modifier_bits) {
  if (named == kNone) return Skip(length);
  return Key(length, NamedKey(named, modifier_bits));
}

Named FinalNamed(uint8_t final) {
  for (const FinalKey& f : kFinalKeys) {
    if (f.final == final) return f.named;
  }
  return kNone;
}

// Up to this many numeric parameters of a sequence.
constexpr int kMaxParams = 4;
struct Params {
  int value[kMaxParams] = {};
  int count = 0;
  bool malformed = false;  // private markers, overflow, too many
};

Params ParseParams(const uint8_t* p, size_t n) {
  Params params;
  if (n == 0) return params;
  params.count = 1;
  for (size_t i = 0; i < n; ++i) {
    uint8_t c = p[i];
    if (c >= '0' && c <= '9') {
      int& v = params.value[params.count - 1];
      if (v > 9999) params.malformed = true;
      else v = v * 10 + (c - '0');
    } else if (c == ';') {
      if (params.count == kMaxParams) params.malformed = true;
      else ++params.count;
    } else {
      params.malformed = true;  // '<', '=', '>', '?', ':' : not a key
    }
  }
  return params;
}

// The modifier bits of xterm's second parameter (absent or 1: none).
int ModifierBits(const Params& params, int index) {
  if (params.count <= index || params.value[index] <= 1) return 0;
  return params.value[index] - 1;
}

// ESC [ ...: bytes[0] is ESC, bytes[1] is '['.
DecodedKey DecodeCsi(const uint8_t* bytes, size_t n, bool complete) {
  if (n == 2) return complete ? EscKey() : NeedMore();
  if (bytes[2] == '[') {  // the Linux console's F1-F5: ESC [ [ A .. ESC [ [ E
    if (n == 3) return complete ? Skip(3) : NeedMore();
    uint8_t c = bytes[3];
    if (c >= 'A' && c <= 'E') return Key(4, NamedKey(static_cast<Named>(kF1 + (c - 'A')), 0));
    return Skip(c >= 0x20 && c <= 0x7E ? 4 : 3);
  }
  // Parameter bytes 30-3F, intermediate bytes 20-2F, one final byte 40-7E.
  size_t i = 2;
  while (i < n && bytes[i] >= 0x30 && bytes[i] <= 0x3F) ++i;
  size_t params_end = i;
  while (i < n && bytes[i] >= 0x20 && bytes[i] <= 0x2F) ++i;
  if (i == n) {
    if (n >= kMaxSequence) return Skip(n);
    return complete ? Skip(n) : NeedMore();
  }
  uint8_t final = bytes[i];
  if (final < 0x40 || final > 0x7E) return Skip(i);  // broken off: drop the start
  size_t length = i + 1;
  if (i != params_end) return Skip(length);  // intermediates: no key sequence
  Params params = ParseParams(bytes + 2, params_end - 2);
  if (params.malformed) return Skip(length);
  if (final == '~') {
    if (params.count == 0) return Skip(length);
    for (const TildeKey& t : kTildeKeys) {
      if (t.number == params.value[0]) {
        return NamedOrSkip(length, t.named, t.modifier_bits | ModifierBits(params, 1));
      }
    }
    return Skip(length);
  }
  Named named = FinalNamed(final);
  // ESC [ X, or xterm's ESC [ 1 ; M X.
  if (params.count >= 1 && params.value[0] > 1) return Skip(length);
  return NamedOrSkip(length, named, ModifierBits(params, 1));
}

// ESC O ...: bytes[0] is ESC, bytes[1] is 'O'.
DecodedKey DecodeSs3(const uint8_t* bytes, size_t n, bool complete) {
  if (n == 2) return complete ? Key(2, AltKey('O')) : NeedMore();
  size_t i = 2;
  while (i < n && i < kMaxSequence && bytes[i] >= '0' && bytes[i] <= '9') ++i;
  if (i == n) return complete || n >= kMaxSequence ? Skip(n) : NeedMore();
  uint8_t final = bytes[i];
  if (final < 0x40 || final > 0x7E) {
    // ESC O followed by something else: Alt-O, then that.
    return i == 2 ? Key(2, AltKey('O')) : Skip(i);
  }
  size_t length = i + 1;
  Params params = ParseParams(bytes + 2, i - 2);
  if (params.malformed) return Skip(length);
  if (final == 'M') return NamedOrSkip(length, kKeypadEnter, 0);
  for (const KeypadKey& k : kKeypadKeys) {
    if (k.final == final) return Key(length, AsciiKey(static_cast<uint8_t>(k.character)));
  }
  return NamedOrSkip(length, FinalNamed(final), ModifierBits(params, 0));
}

DecodedKey DecodeEscape(const uint8_t* bytes, size_t n, bool complete) {
  if (n == 1) return complete ? EscKey() : NeedMore();
  uint8_t c = bytes[1];
  if (c == '[') return DecodeCsi(bytes, n, complete);
  if (c == 'O') return DecodeSs3(bytes, n, complete);
  uint16_t alt = AltKey(c);
  if (alt != 0) return Key(2, alt);
  return EscKey();  // Esc, and the next byte is a key of its own
}

// A key from the meta bit (the byte's low seven bits with Alt), or nothing.
DecodedKey MetaKey(uint8_t b) {
  uint16_t alt = AltKey(b & 0x7F);
  return alt != 0 ? Key(1, alt) : Skip(1);
}

// A byte from 80h: a UTF-8 character (as its CP437 byte), else a meta key.
DecodedKey DecodeHigh(const uint8_t* bytes, size_t n, bool complete) {
  uint8_t lead = bytes[0];
  size_t length = 0;
  char32_t cp = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    cp = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    cp = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    cp = lead & 0x07;
  } else {
    return MetaKey(lead);
  }
  for (size_t i = 1; i < length; ++i) {
    if (i >= n) return complete ? MetaKey(lead) : NeedMore();
    uint8_t c = bytes[i];
    // The second byte's range also rules out overlong forms, surrogates and
    // code points past 10FFFF.
    uint8_t low = 0x80, high = 0xBF;
    if (i == 1) {
      if (lead == 0xE0) low = 0xA0;
      if (lead == 0xED) high = 0x9F;
      if (lead == 0xF0) low = 0x90;
      if (lead == 0xF4) high = 0x8F;
    }
    if (c < 0x80 || c > 0xBF) return MetaKey(lead);  // a meta key, then ASCII
    if (c < low || c > high) {
      // Malformed UTF-8: drop the lead and the continuation bytes after it.
      size_t end = 1;
      while (end < length && end < n && bytes[end] >= 0x80 && bytes[end] <= 0xBF) ++end;
      return Skip(end);
    }
    cp = cp << 6 | (c & 0x3F);
  }
  int byte = UnicodeToCp437(cp);
  if (byte < 0) return Skip(length);  // no CP437 form
  return Key(length, PcKey(0, static_cast<uint8_t>(byte)));
}

}  // namespace

DecodedKey DecodeTerminalKey(const uint8_t* bytes, size_t n, bool complete) {
  if (n == 0) return NeedMore();
  uint8_t b = bytes[0];
  if (b == kEsc) return DecodeEscape(bytes, n, complete);
  if (b < 0x80) return Key(1, AsciiKey(b));
  return DecodeHigh(bytes, n, complete);
}

std::vector<uint16_t> DecodeTerminalKeys(std::string_view text) {
  std::vector<uint16_t> keys;
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  size_t pos = 0;
  while (pos < text.size()) {
    DecodedKey d = DecodeTerminalKey(bytes + pos, text.size() - pos, true);
    if (d.length == 0) break;  // cannot happen with the end taken as complete
    if (d.kind == DecodedKey::kKey) keys.push_back(d.key);
    pos += d.length;
  }
  return keys;
}

}  // namespace host
