/*
 * Checks the conversion between a door's CP437 bytes and a caller's UTF-8, in both directions.
 * Encode is tried on whole strings, Decode on chunks fed to a single codec, which must hold an
 * unfinished character until the rest arrives. Input that has no CP437 form or is not valid UTF-8
 * disappears without a substitute.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/host/link/link_utf8.h"

namespace {

std::string Encode(const std::string& door) {
  host::Utf8Codec codec;
  std::string wire;
  codec.Encode(reinterpret_cast<const uint8_t*>(door.data()), door.size(), &wire);
  return wire;
}

// Byte 0x01 stays a control byte on the way out, though its glyph U+263A is turned into 0x01 on
// the way in.
TEST(Utf8Out, AsciiAndControlBytesGoAsTheyAreHighBytesAsTheirGlyph) {
  EXPECT_EQ(Encode("\x1b[1;33mA\r\n\x01\x7f"), "\x1b[1;33mA\r\n\x01\x7f");
  EXPECT_EQ(Encode("\xDB\xFE\xC4\x82"), "\u2588\u25A0\u2500\u00E9");
  EXPECT_EQ(Encode("\xFF"), "\u00A0");
}

struct InCase {
  const char* name;
  std::vector<std::string> chunks;
  std::string door;
};

class Utf8In : public ::testing::TestWithParam<InCase> {};

TEST_P(Utf8In, CallerTextArrivesAsCp437) {
  host::Utf8Codec codec;
  std::string door, reply;
  for (const std::string& c : GetParam().chunks)
    codec.Decode(reinterpret_cast<const uint8_t*>(c.data()), c.size(), &door, &reply);
  EXPECT_EQ(door, GetParam().door);
  // This codec has nothing to answer, whatever the input.
  EXPECT_EQ(reply, "");
}

// In the split case E2, 94 and 80 together make U+2500, which is C4. In the broken one q cannot
// continue E2 94, so those two are dropped and q is read afresh. The overlong E0 80 AF would
// otherwise pass as a slash.
INSTANTIATE_TEST_SUITE_P(
    Cases, Utf8In,
    ::testing::Values(
        InCase{"ascii", {"abc\r\x1b[A"}, "abc\r\x1b[A"},
        InCase{"two_byte", {"caf\u00E9"}, "caf\x82"},
        InCase{"three_byte", {"\u2500\u2588"}, "\xC4\xDB"},
        InCase{"glyph_of_a_control_byte", {"\u263A"}, "\x01"},
        InCase{"split_over_reads", {"\xE2", "\x94", "\x80x"}, "\xC4x"},
        InCase{"no_cp437_form_dropped", {"a\u4E2D\U0001F600b"}, "ab"},
        InCase{"overlong_dropped", {"\xC0\x81\xE0\x80\xAFz"}, "z"},
        InCase{"surrogate_dropped", {"\xED\xA0\x80z"}, "z"},
        InCase{"stray_continuation_dropped", {"\x80\xBFq"}, "q"},
        InCase{"broken_sequence_keeps_next_char", {"\xE2\x94q"}, "q"},
        InCase{"invalid_lead_dropped", {"\xF8\xFFq"}, "q"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
