#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/host/view/view_keys.h"

namespace {

using host::DecodedKey;
using host::DecodeTerminalKey;
using host::DecodeTerminalKeys;

struct SequenceCase {
  const char* name;
  std::string bytes;
  uint16_t key;
};

std::string Describe(const std::string& bytes) {
  std::string out;
  for (unsigned char c : bytes) {
    if (c == 0x1B) out += "ESC ";
    else if (c < 0x20 || c >= 0x7F) out += "<" + std::to_string(c) + "> ";
    else out += std::string(1, static_cast<char>(c)) + " ";
  }
  return out;
}

// Feeds the bytes one at a time as a terminal might deliver them: every
// proper prefix must ask for more, and the whole sequence gives exactly one key.
void ExpectStreamsToOneKey(const SequenceCase& c) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(c.bytes.data());
  for (size_t n = 1; n < c.bytes.size(); ++n) {
    DecodedKey d = DecodeTerminalKey(bytes, n, false);
    EXPECT_EQ(d.kind, DecodedKey::kNeedMore)
        << c.name << ": prefix of " << n << " bytes of " << Describe(c.bytes);
  }
  DecodedKey d = DecodeTerminalKey(bytes, c.bytes.size(), false);
  ASSERT_EQ(d.kind, DecodedKey::kKey) << c.name << ": " << Describe(c.bytes);
  EXPECT_EQ(d.length, c.bytes.size()) << c.name;
  EXPECT_EQ(d.key, c.key) << c.name << ": " << Describe(c.bytes) << " gave 0x" << std::hex
                          << d.key;
}

void ExpectTable(const std::vector<SequenceCase>& table) {
  for (const SequenceCase& c : table) {
    ExpectStreamsToOneKey(c);
    // Followed at once by a plain key, the sequence still ends where it should.
    std::vector<uint16_t> keys = DecodeTerminalKeys(c.bytes + "x");
    ASSERT_EQ(keys.size(), 2u) << c.name << ": " << Describe(c.bytes);
    EXPECT_EQ(keys[0], c.key) << c.name;
    EXPECT_EQ(keys[1], 0x2D78) << c.name;
  }
}

constexpr uint16_t Ext(int scan) { return static_cast<uint16_t>(scan << 8); }

TEST(ViewKeysXterm, FunctionKeysWithEveryModifier) {
  ExpectTable({
      {"F1", "\x1bOP", Ext(59)},          {"F2", "\x1bOQ", Ext(60)},
      {"F3", "\x1bOR", Ext(61)},          {"F4", "\x1bOS", Ext(62)},
      {"F5", "\x1b[15~", Ext(63)},        {"F6", "\x1b[17~", Ext(64)},
      {"F7", "\x1b[18~", Ext(65)},        {"F8", "\x1b[19~", Ext(66)},
      {"F9", "\x1b[20~", Ext(67)},        {"F10", "\x1b[21~", Ext(68)},
      {"Shift-F1", "\x1b[1;2P", Ext(84)}, {"Shift-F2", "\x1b[1;2Q", Ext(85)},
      {"Shift-F3", "\x1b[1;2R", Ext(86)}, {"Shift-F4", "\x1b[1;2S", Ext(87)},
      {"Shift-F5", "\x1b[15;2~", Ext(88)}, {"Shift-F6", "\x1b[17;2~", Ext(89)},
      {"Shift-F9", "\x1b[20;2~", Ext(92)}, {"Shift-F10", "\x1b[21;2~", Ext(93)},
      {"Ctrl-F1", "\x1b[1;5P", Ext(94)},  {"Ctrl-F4", "\x1b[1;5S", Ext(97)},
      {"Ctrl-F5", "\x1b[15;5~", Ext(98)}, {"Ctrl-F10", "\x1b[21;5~", Ext(103)},
      {"Alt-F1", "\x1b[1;3P", Ext(104)},  {"Alt-F4", "\x1b[1;3S", Ext(107)},
      {"Alt-F5", "\x1b[15;3~", Ext(108)}, {"Alt-F10", "\x1b[21;3~", Ext(113)},
      // Combinations: Alt wins over Ctrl, Ctrl over Shift, as on the PC.
      {"Ctrl-Shift-F1", "\x1b[1;6P", Ext(94)}, {"Ctrl-Alt-F2", "\x1b[1;7Q", Ext(105)},
      {"Meta-F3", "\x1b[1;9R", Ext(106)},
      // Older xterms put the modifier after ESC O.
      {"old Shift-F1", "\x1bO2P", Ext(84)}, {"old Ctrl-F2", "\x1bO5Q", Ext(95)},
  });
}

TEST(ViewKeysXterm, CursorAndEditingKeysInBothCursorModes) {
  ExpectTable({
      {"Up", "\x1b[A", Ext(72)},      {"Down", "\x1b[B", Ext(80)},
      {"Right", "\x1b[C", Ext(77)},   {"Left", "\x1b[D", Ext(75)},
      {"app Up", "\x1bOA", Ext(72)},  {"app Down", "\x1bOB", Ext(80)},
      {"app Right", "\x1bOC", Ext(77)}, {"app Left", "\x1bOD", Ext(75)},
      {"Home", "\x1b[H", Ext(71)},    {"End", "\x1b[F", Ext(79)},
      {"app Home", "\x1bOH", Ext(71)}, {"app End", "\x1bOF", Ext(79)},
      {"Ins", "\x1b[2~", Ext(82)},    {"Del", "\x1b[3~", Ext(83)},
      {"PgUp", "\x1b[5~", Ext(73)},   {"PgDn", "\x1b[6~", Ext(81)},
      {"Shift-Tab", "\x1b[Z", Ext(15)},
      {"keypad Enter", "\x1bOM", 0x1C0D},
      // The PC's Ctrl forms of the cursor keys; others give the plain key.
      {"Ctrl-Left", "\x1b[1;5D", Ext(115)}, {"Ctrl-Right", "\x1b[1;5C", Ext(116)},
      {"Ctrl-Home", "\x1b[1;5H", Ext(119)}, {"Ctrl-End", "\x1b[1;5F", Ext(117)},
      {"Ctrl-PgUp", "\x1b[5;5~", Ext(132)}, {"Ctrl-PgDn", "\x1b[6;5~", Ext(118)},
      {"Shift-Up", "\x1b[1;2A", Ext(72)},   {"Alt-Down", "\x1b[1;3B", Ext(80)},
      {"Shift-Del", "\x1b[3;2~", Ext(83)},
  });
}

TEST(ViewKeysXterm, AltLettersAndDigitsAsEscPrefix) {
  ExpectTable({
      {"Alt-Q", "\x1bq", Ext(16)}, {"Alt-W", "\x1bw", Ext(17)}, {"Alt-E", "\x1b" "e", Ext(18)},
      {"Alt-R", "\x1br", Ext(19)}, {"Alt-T", "\x1bt", Ext(20)}, {"Alt-Y", "\x1by", Ext(21)},
      {"Alt-U", "\x1bu", Ext(22)}, {"Alt-I", "\x1bi", Ext(23)}, {"Alt-P", "\x1bp", Ext(25)},
      {"Alt-A", "\x1b" "a", Ext(30)}, {"Alt-S", "\x1bs", Ext(31)}, {"Alt-D", "\x1b" "d", Ext(32)},
      {"Alt-F", "\x1b" "f", Ext(33)}, {"Alt-G", "\x1bg", Ext(34)}, {"Alt-H", "\x1bh", Ext(35)},
      {"Alt-J", "\x1bj", Ext(36)}, {"Alt-K", "\x1bk", Ext(37)}, {"Alt-L", "\x1bl", Ext(38)},
      {"Alt-Z", "\x1bz", Ext(44)}, {"Alt-X", "\x1bx", Ext(45)}, {"Alt-C", "\x1b" "c", Ext(46)},
      {"Alt-V", "\x1bv", Ext(47)}, {"Alt-B", "\x1b" "b", Ext(48)}, {"Alt-N", "\x1bn", Ext(49)},
      {"Alt-M", "\x1bm", Ext(50)},
      {"Alt-shift-H", "\x1bH", Ext(35)}, {"Alt-shift-X", "\x1bX", Ext(45)},
      {"Alt-1", "\x1b" "1", Ext(120)}, {"Alt-0", "\x1b" "0", Ext(129)},
      {"Alt-minus", "\x1b-", Ext(130)}, {"Alt-equals", "\x1b=", Ext(131)},
  });
}

TEST(ViewKeysXterm, AltOIsAnsweredOnlyWhenNothingFollows) {
  // ESC O opens a sequence, so Alt-O is known only when the terminal is quiet.
  const uint8_t esc_o[] = {0x1B, 'O'};
  EXPECT_EQ(DecodeTerminalKey(esc_o, 2, false).kind, DecodedKey::kNeedMore);
  DecodedKey d = DecodeTerminalKey(esc_o, 2, true);
  EXPECT_EQ(d.kind, DecodedKey::kKey);
  EXPECT_EQ(d.key, Ext(24));
  EXPECT_EQ(DecodeTerminalKeys(std::string("\x1bO\r", 3)),
            (std::vector<uint16_t>{Ext(24), 0x1C0D}));
}

TEST(ViewKeysXterm, MetaBitGivesAltLetters) {
  // 0xE8 is 'h' with the meta bit; as UTF-8 it would open a three-byte form,
  // so it is Alt-H once the next byte shows it is not one.
  EXPECT_EQ(DecodeTerminalKeys("\xE8"), (std::vector<uint16_t>{Ext(35)}));
  EXPECT_EQ(DecodeTerminalKeys("\xE8q"), (std::vector<uint16_t>{Ext(35), 0x1071}));
  EXPECT_EQ(DecodeTerminalKeys("\xF8"), (std::vector<uint16_t>{Ext(45)}));  // Alt-X
  EXPECT_EQ(DecodeTerminalKeys("\xC1"), (std::vector<uint16_t>{Ext(30)}));  // Alt-A
  const uint8_t lead[] = {0xE8};
  EXPECT_EQ(DecodeTerminalKey(lead, 1, false).kind, DecodedKey::kNeedMore);
}

TEST(ViewKeysTmuxScreen, SequencesOfTheScreenTerminalTypes) {
  ExpectTable({
      {"F1", "\x1bOP", Ext(59)},      {"F4", "\x1bOS", Ext(62)},
      {"F1 vt220", "\x1b[11~", Ext(59)}, {"F2 vt220", "\x1b[12~", Ext(60)},
      {"F3 vt220", "\x1b[13~", Ext(61)}, {"F4 vt220", "\x1b[14~", Ext(62)},
      {"F5", "\x1b[15~", Ext(63)},    {"F10", "\x1b[21~", Ext(68)},
      {"Home", "\x1b[1~", Ext(71)},   {"End", "\x1b[4~", Ext(79)},
      {"rxvt Home", "\x1b[7~", Ext(71)}, {"rxvt End", "\x1b[8~", Ext(79)},
      {"Up", "\x1bOA", Ext(72)},      {"Left", "\x1bOD", Ext(75)},
      {"PgUp", "\x1b[5~", Ext(73)},   {"PgDn", "\x1b[6~", Ext(81)},
      {"Ins", "\x1b[2~", Ext(82)},    {"Del", "\x1b[3~", Ext(83)},
      {"Shift-F1", "\x1b[1;2P", Ext(84)}, {"Ctrl-F10", "\x1b[21;5~", Ext(103)},
      {"Alt-F1", "\x1b[1;3P", Ext(104)},
      {"Ctrl-F1 vt220", "\x1b[11;5~", Ext(94)},
  });
}

TEST(ViewKeysLinuxConsole, SequencesOfTheLinuxConsole) {
  ExpectTable({
      {"F1", "\x1b[[A", Ext(59)},       {"F2", "\x1b[[B", Ext(60)},
      {"F3", "\x1b[[C", Ext(61)},       {"F4", "\x1b[[D", Ext(62)},
      {"F5", "\x1b[[E", Ext(63)},       {"F6", "\x1b[17~", Ext(64)},
      {"F7", "\x1b[18~", Ext(65)},      {"F8", "\x1b[19~", Ext(66)},
      {"F9", "\x1b[20~", Ext(67)},      {"F10", "\x1b[21~", Ext(68)},
      {"Shift-F1", "\x1b[25~", Ext(84)}, {"Shift-F2", "\x1b[26~", Ext(85)},
      {"Shift-F3", "\x1b[28~", Ext(86)}, {"Shift-F4", "\x1b[29~", Ext(87)},
      {"Shift-F5", "\x1b[31~", Ext(88)}, {"Shift-F6", "\x1b[32~", Ext(89)},
      {"Shift-F7", "\x1b[33~", Ext(90)}, {"Shift-F8", "\x1b[34~", Ext(91)},
      {"Home", "\x1b[1~", Ext(71)},     {"End", "\x1b[4~", Ext(79)},
      {"Ins", "\x1b[2~", Ext(82)},      {"Del", "\x1b[3~", Ext(83)},
      {"PgUp", "\x1b[5~", Ext(73)},     {"PgDn", "\x1b[6~", Ext(81)},
      {"Up", "\x1b[A", Ext(72)},        {"Down", "\x1b[B", Ext(80)},
      {"Right", "\x1b[C", Ext(77)},     {"Left", "\x1b[D", Ext(75)},
  });
}

TEST(ViewKeysCharacters, ControlAndPrintableBytes) {
  struct Case {
    uint8_t byte;
    uint16_t key;
  };
  const Case cases[] = {
      {'\r', 0x1C0D}, {'\t', 0x0F09}, {8, 0x0E08},  {127, 0x0E08},  // Enter, Tab, ^H, DEL
      {1, 0x1E01},    {3, 0x2E03},    {10, 0x240A}, {26, 0x2C1A},   // Ctrl-A, C, J, Z
      {0, 0x0300},    {28, 0x2B1C},   {29, 0x1B1D}, {31, 0x0C1F},
      {'a', 0x1E61},  {'A', 0x1E41},  {'z', 0x2C7A}, {'m', 0x326D},
      {'1', 0x0231},  {'!', 0x0221},  {'0', 0x0B30}, {' ', 0x3920},
      {'[', 0x1A5B},  {'\\', 0x2B5C}, {'/', 0x352F}, {'~', 0x297E},
  };
  for (const Case& c : cases) {
    DecodedKey d = DecodeTerminalKey(&c.byte, 1, false);
    ASSERT_EQ(d.kind, DecodedKey::kKey) << int(c.byte);
    EXPECT_EQ(d.length, 1u);
    EXPECT_EQ(d.key, c.key) << "byte " << int(c.byte) << " gave 0x" << std::hex << d.key;
  }
  // Every printable ASCII byte arrives as itself.
  for (int b = 32; b < 127; ++b) {
    auto byte = static_cast<uint8_t>(b);
    EXPECT_EQ(DecodeTerminalKey(&byte, 1, false).key & 0xFF, b);
  }
}

TEST(ViewKeysCharacters, Utf8ArrivesAsCp437) {
  ExpectTable({
      {"e acute", "\xC3\xA9", 0x0082},
      {"full block", "\xE2\x96\x88", 0x00DB},
      {"no-break space", "\xC2\xA0", 0x00FF},
      {"pound", "\xC2\xA3", 0x009C},
  });
  // Characters without a CP437 form and malformed UTF-8 give no key.
  EXPECT_TRUE(DecodeTerminalKeys("\xE4\xB8\xAD").empty());      // a CJK character
  EXPECT_TRUE(DecodeTerminalKeys("\xF0\x9F\x98\x80").empty());  // an emoji
  EXPECT_TRUE(DecodeTerminalKeys("\xE0\x80\xAF").empty());      // overlong
  EXPECT_TRUE(DecodeTerminalKeys("\xED\xA0\x80").empty());      // surrogate
  EXPECT_EQ(DecodeTerminalKeys("\xE0\x80\xAF" "a"), (std::vector<uint16_t>{0x1E61}));
}

TEST(ViewKeysEscape, LoneEscWaitsForTheQuietThenIsEsc) {
  const uint8_t esc[] = {0x1B};
  EXPECT_EQ(DecodeTerminalKey(esc, 1, false).kind, DecodedKey::kNeedMore);
  DecodedKey d = DecodeTerminalKey(esc, 1, true);
  EXPECT_EQ(d.kind, DecodedKey::kKey);
  EXPECT_EQ(d.length, 1u);
  EXPECT_EQ(d.key, 0x011B);
  // Two Escs, and Esc before a byte that starts no Alt key.
  EXPECT_EQ(DecodeTerminalKeys("\x1b\x1b"), (std::vector<uint16_t>{0x011B, 0x011B}));
  EXPECT_EQ(DecodeTerminalKeys("\x1b\r"), (std::vector<uint16_t>{0x011B, 0x1C0D}));
  EXPECT_EQ(DecodeTerminalKeys("\x1b\x1b[A"), (std::vector<uint16_t>{0x011B, Ext(72)}));
  // "ESC [" with nothing after it, given up: Esc, then '['.
  EXPECT_EQ(DecodeTerminalKeys("\x1b["), (std::vector<uint16_t>{0x011B, 0x1A5B}));
}

TEST(ViewKeysEscape, UnknownAndBrokenSequencesLeaveNoStrayCharacters) {
  const std::vector<std::string> dropped = {
      "\x1b[23~", "\x1b[24~",      // F11, F12: no key on the classic keyboard
      "\x1b[200~", "\x1b[99~",     // paste bracket, unknown number
      "\x1b[<0;12;5M", "\x1b[?1;2c",  // mouse report, device attributes
      "\x1b[I", "\x1b[O",          // focus in and out
      "\x1b[2A", "\x1b[1$x",       // not a key form, intermediate byte
      "\x1b[[Z", "\x1bOE",         // unknown Linux and SS3 finals
  };
  for (const std::string& s : dropped) {
    EXPECT_EQ(DecodeTerminalKeys(s + "q"), (std::vector<uint16_t>{0x1071})) << Describe(s);
  }
  // An unfinished sequence is given up when the terminal goes quiet.
  EXPECT_TRUE(DecodeTerminalKeys("\x1b[1;5").empty());
  EXPECT_TRUE(DecodeTerminalKeys("\x1bO5").empty());
  // A control byte breaks a sequence off; the byte is still a key.
  EXPECT_EQ(DecodeTerminalKeys("\x1b[1\x01"), (std::vector<uint16_t>{0x1E01}));
  // An endless parameter run is given up without waiting for ever.
  std::string endless = "\x1b[" + std::string(40, '1');
  const auto* bytes = reinterpret_cast<const uint8_t*>(endless.data());
  DecodedKey d = DecodeTerminalKey(bytes, endless.size(), false);
  EXPECT_EQ(d.kind, DecodedKey::kSkip);
  EXPECT_EQ(d.length, endless.size());
  // Huge parameters do not overflow.
  EXPECT_TRUE(DecodeTerminalKeys("\x1b[99999999999999999999~").empty());
  EXPECT_TRUE(DecodeTerminalKeys("\x1b[1;2;3;4;5;6P").empty());
}

TEST(ViewKeysEscape, BurstOfKeysDecodesInOrder) {
  std::vector<uint16_t> keys = DecodeTerminalKeys("ab\x1bOP\x1b[21;2~\xC3\xA9\x1bx\r");
  EXPECT_EQ(keys, (std::vector<uint16_t>{0x1E61, 0x3062, Ext(59), Ext(93), 0x0082, Ext(45),
                                         0x1C0D}));
}

}  // namespace
