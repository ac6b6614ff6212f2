// The screen dump written at the end of the program.
#include <gtest/gtest.h>

#include <sstream>
#include "platform/host/screen_dump.h"
#include "platform/pc/text_window.h"
#include "platform/pc/video_bios.h"
#include "tests/support/test_pc.h"

namespace {

using testpc::TestPc;

// std::getline drops the line ends, and a final one adds no empty entry, so the test below checks
// separately that the dump ends in a line feed.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(ScreenDump, HeaderGlyphsAndAttributes) {
  testpc::Options options;
  options.rows = 43;
  TestPc pc(options);
  pc::SetTextAttr(0x1E);
  pc::WriteText("Hi \xDB\xFE");
  // 42 full rows of 160 bytes plus 158 lead to row 43, column 80. The high byte F0h of the word is
  // the attribute, the low byte the character.
  pc::PokeVideoWord(0xB800, 160 * 42 + 158, 0xF000);  // byte 0, last cell
  pc::GotoXY(7, 3);
  const std::string dump = host::FormatScreenDump(pc::Screen());
  ASSERT_EQ(dump.back(), '\n');
  const auto lines = Lines(dump);
  // The header, 43 rows of glyphs, an empty line and 43 rows of attributes make 88 lines, so
  // screen row n has its attributes on lines[44 + n].
  ASSERT_EQ(lines.size(), 1u + 43 + 1 + 43);
  EXPECT_EQ(lines[0], "screen 43 rows, cursor 7,3, cursor shown");
  EXPECT_EQ(lines[1], "Hi \u2588\u25A0" + std::string(75, ' '));
  EXPECT_EQ(lines[43], std::string(80, ' '));  // byte 0 shows as a blank
  EXPECT_EQ(lines[44], "");
  std::string attributes = "1E1E1E1E1E";
  for (int i = 5; i < 80; ++i) attributes += "07";
  EXPECT_EQ(lines[45], attributes);
  EXPECT_EQ(lines[87].substr(156), "07F0");
  for (size_t i = 45; i < lines.size(); ++i) EXPECT_EQ(lines[i].size(), 160u);
}

TEST(ScreenDump, HiddenCursorAndEveryGlyph) {
  TestPc pc;
  pc::Registers r;
  r.set_ah(0x01);
  // Bit 5 of CH in the cursor shape call (AH=01h) turns the cursor off.
  r.cx = 0x2000;
  pc::Int10(r);
  // Characters lie at the even offsets, so the 256 bytes fill three rows and 16 cells of the
  // fourth.
  for (int b = 0; b < 256; ++b)
    pc::PokeVideo(0xB800, static_cast<uint16_t>(b * 2), static_cast<uint8_t>(b));
  const auto lines = Lines(host::FormatScreenDump(pc::Screen()));
  EXPECT_EQ(lines[0], "screen 25 rows, cursor 1,1, cursor hidden");
  // Control bytes show as their glyphs: nothing raw reaches the file.
  for (int row = 1; row <= 4; ++row)
    for (char c : lines[row]) {
      // Where plain char is signed, UTF-8 bytes from 80h up would be negative and fail the
      // comparison.
      const auto u = static_cast<unsigned char>(c);
      EXPECT_TRUE(u >= 0x20 && u != 0x7F) << "row " << row;
    }
  EXPECT_EQ(lines[1].substr(0, 4), " \u263A");
}

}  // namespace
