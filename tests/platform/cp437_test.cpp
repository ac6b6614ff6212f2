/*
 * Checks the CP437 conversions in both directions: a sweep shows that bytes 1 to 255 survive the
 * trip to Unicode and back, and fixed samples tie the table to known glyphs.
 */
#include <gtest/gtest.h>

#include <set>

#include "platform/host/text/cp437.h"

namespace {

TEST(Cp437, EveryByteHasItsOwnGlyphAndMapsBack) {
  std::set<char32_t> seen;
  // Byte 0 stays out: it shows as a space, the glyph of 0x20, so the two would collide in the set.
  for (int b = 1; b < 256; ++b) {
    char32_t cp = host::Cp437ToUnicode(static_cast<uint8_t>(b));
    EXPECT_TRUE(seen.insert(cp).second) << "byte " << b << " shares its glyph";
    EXPECT_EQ(host::UnicodeToCp437(cp), b) << "byte " << b;
  }
  EXPECT_EQ(host::Cp437ToUnicode(0), U' ');
}

TEST(Cp437, KnownGlyphs) {
  EXPECT_EQ(host::Cp437ToUtf8(0xDB), "\u2588");  // full block
  EXPECT_EQ(host::Cp437ToUtf8(0xFE), "\u25A0");  // small square
  EXPECT_EQ(host::Cp437ToUtf8(0xC4), "\u2500");
  EXPECT_EQ(host::Cp437ToUtf8('A'), "A");
  EXPECT_EQ(host::UnicodeToCp437(U'\r'), 13);  // control bytes typed by a caller pass
  EXPECT_EQ(host::UnicodeToCp437(U'\u263A'), 1);
  EXPECT_EQ(host::UnicodeToCp437(U'\u4E2D'), -1);  // no CP437 form
}

}  // namespace
