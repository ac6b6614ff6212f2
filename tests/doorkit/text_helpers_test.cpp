// The kit's text helpers: fields, upper-casing, conversions, toggling, paths.
#include "doorkit/console/text_helpers.h"

#include <gtest/gtest.h>

#include <string>

#include "doorkit/session/door_state.h"
#include "tests/support/test_pc.h"

namespace {

// Text that is too long loses its right end even though the field is right-justified: "abc" in 2
// gives "ab", not "bc". A width of 60 counts as 50, hence 47 blanks and three letters.
TEST(PadLeft, RightJustifiesCutsAndCapsAtFifty) {
  EXPECT_EQ(PadLeft("abc", 5).Str(), "  abc");
  EXPECT_EQ(PadLeft("abc", 3).Str(), "abc");
  EXPECT_EQ(PadLeft("abc", 2).Str(), "ab");
  EXPECT_EQ(PadLeft("abc", 0).Str(), "");
  EXPECT_EQ(PadLeft("abc", 60).Str(), std::string(47, ' ') + "abc");
  EXPECT_EQ(PadLeft("", 50).Str(), std::string(50, ' '));
}

// The cap of 50 limits the text as well as the padding: 60 letters in a field of 127 come back as
// 50.
TEST(PadRight, LeftJustifiesCutsAndCapsAtFifty) {
  EXPECT_EQ(PadRight("abc", 5).Str(), "abc  ");
  EXPECT_EQ(PadRight("abc", 2).Str(), "ab");
  EXPECT_EQ(PadRight("abc", 60).Length(), 50u);
  EXPECT_EQ(PadRight("", 50).Str(), std::string(50, ' '));
  EXPECT_EQ(PadRight(Text(std::string(60, 'x')), 127).Str(), std::string(50, 'x'));
}

// The characters { ` and @ sit directly beside the letter ranges, so a range check that is off by
// one would change them or miss a letter.
TEST(UpperCase, OnlyAsciiLettersChange) {
  EXPECT_EQ(UpperCase("c:\\bbs\\config.7").Str(), "C:\\BBS\\CONFIG.7");
  EXPECT_EQ(UpperCase("\x81\x84z{`@a").Str(), "\x81\x84Z{`@A");  // code page 437 letters stay
}

// INT32_MIN has no positive counterpart in 32 bits, so code that negates the number before taking
// its digits would overflow here.
TEST(IntToText, ShortestDecimal) {
  EXPECT_EQ(IntToText(-12).Str(), "-12");
  EXPECT_EQ(IntToText(0).Str(), "0");
  EXPECT_EQ(IntToText(255).Str(), "255");
  EXPECT_EQ(IntToText(INT32_MIN).Str(), "-2147483648");
}

// An error of 0 means success; otherwise it is a position counted from 1, and the value is 0.
struct ConversionCase {
  const char* text;
  int32_t value;
  int16_t error;
};

class TextToIntCases : public ::testing::TestWithParam<ConversionCase> {};

TEST_P(TextToIntCases, ValueAndErrorPosition) {
  const ConversionCase& c = GetParam();
  // No case expects -1, so a conversion that leaves ConvertError untouched fails.
  Door.ConvertError = -1;
  EXPECT_EQ(TextToInt(c.text), c.value);
  EXPECT_EQ(Door.ConvertError, c.error);
}

// In "2147483648" the first nine digits still fit and the tenth does not, so the error is 10; a
// minus sign moves it to 11. Hexadecimal has the same signed limit: in "$FFFFFFFF" the eighth F,
// at position 9, goes too far, and the result does not wrap to -1.
INSTANTIATE_TEST_SUITE_P(
    All, TextToIntCases,
    ::testing::Values(
        ConversionCase{"42", 42, 0}, ConversionCase{" 42", 42, 0}, ConversionCase{"   7", 7, 0},
        ConversionCase{"+7", 7, 0}, ConversionCase{"-12", -12, 0}, ConversionCase{"07", 7, 0},
        ConversionCase{"$1F", 31, 0}, ConversionCase{"$1f", 31, 0}, ConversionCase{"-$10", -16, 0},
        ConversionCase{"$2F8", 0x2F8, 0}, ConversionCase{"2147483647", INT32_MAX, 0},
        ConversionCase{"-2147483648", INT32_MIN, 0},
        // errors: position of the first character that cannot belong
        ConversionCase{"12x", 0, 3}, ConversionCase{"abc", 0, 1}, ConversionCase{"2F8", 0, 2},
        ConversionCase{"42 ", 0, 3}, ConversionCase{"1 2", 0, 2}, ConversionCase{"$G", 0, 2},
        ConversionCase{"--1", 0, 2}, ConversionCase{"0x10", 0, 2},
        // too short: the position just past the end
        ConversionCase{"", 0, 1}, ConversionCase{"   ", 0, 4}, ConversionCase{"+", 0, 2},
        ConversionCase{" -", 0, 3}, ConversionCase{"$", 0, 2},
        // out of range: the digit that takes it out
        ConversionCase{"2147483648", 0, 10}, ConversionCase{"-2147483649", 0, 11},
        ConversionCase{"99999999999", 0, 10}, ConversionCase{"$100000000", 0, 10},
        ConversionCase{"$FFFFFFFF", 0, 9}));

// ConvertError is shared by all conversions and set again by the next one, so it must be read
// before converting anything else.
TEST(TextToInt, ClearsTheErrorOfAnEarlierFailure) {
  TextToInt("x");
  EXPECT_NE(Door.ConvertError, 0);
  EXPECT_EQ(TextToInt("5"), 5);
  EXPECT_EQ(Door.ConvertError, 0);
}

// Starting from 2 and 255 rules out flipping the lowest bit, which would turn 2 into 3.
TEST(Toggle, AnyNonzeroBecomesZeroAndZeroBecomesOne) {
  uint8_t flag = 2;
  Toggle(flag);
  EXPECT_EQ(flag, 0);
  Toggle(flag);
  EXPECT_EQ(flag, 1);
  flag = 255;
  Toggle(flag);
  EXPECT_EQ(flag, 0);
}

// A backslash is added only after a directory that is not empty and does not already end in one.
// Adding it to an empty directory would point at the root instead.
TEST(JoinPath, ExactlyOneBackslash) {
  EXPECT_EQ(JoinPath("C:\\BBS", "CONFIG.7").Str(), "C:\\BBS\\CONFIG.7");
  EXPECT_EQ(JoinPath("C:\\BBS\\", "CONFIG.7").Str(), "C:\\BBS\\CONFIG.7");
  EXPECT_EQ(JoinPath("C:\\", "X").Str(), "C:\\X");
  // An empty directory stands for the current one.
  EXPECT_EQ(JoinPath("", "KVDOOR.7").Str(), "KVDOOR.7");
}

// The TestPc supplies the disk that FileExists searches, so it has to be set up first.
// BBS/CONFIG.7 is written relative to its root and found as C:\BBS\CONFIG.7; a missing directory
// or an empty name simply gives false.
TEST(FileExists, FindsFilesByDosNameCaseBlind) {
  testpc::TestPc t;
  t.WriteFile("here.txt", "x");
  t.WriteFile("BBS/CONFIG.7", "x");
  EXPECT_TRUE(FileExists("HERE.TXT"));
  EXPECT_TRUE(FileExists("here.txt"));
  EXPECT_TRUE(FileExists("C:\\BBS\\CONFIG.7"));
  EXPECT_TRUE(FileExists("c:\\bbs\\config.7"));
  EXPECT_FALSE(FileExists("C:\\BBS\\CONFIG.8"));
  EXPECT_FALSE(FileExists("C:\\NOWHERE\\CONFIG.7"));
  EXPECT_FALSE(FileExists(""));
}

}  // namespace
