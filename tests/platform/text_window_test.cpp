// The local text window: teletype output, wrap, scroll, window-relative
// coordinates, and the clears.
#include <gtest/gtest.h>

#include "platform/pc/text_window.h"
#include "platform/pc/video_bios.h"
#include "tests/support/test_pc.h"

namespace {

using testpc::TestPc;

// Fills text up to a full screen row; it may be at most 80 bytes long, as the count of blanks is
// unsigned.
std::string Padded(const std::string& text) { return text + std::string(80 - text.size(), ' '); }

TEST(TextWindowStart, BlankScreenWholeWindowCursorWhereTheBbsLeftIt) {
  testpc::Options options;
  options.cursor_col = 10;
  options.cursor_row = 5;
  TestPc pc(options);
  EXPECT_EQ(pc.Row(1), Padded(""));
  // Attr takes the row first, while GotoXY takes the column first.
  EXPECT_EQ(pc.Attr(25, 80), 0x07);
  EXPECT_EQ(pc::TextAttr(), 0x07);
  EXPECT_EQ(pc::WindowLeft(), 1);
  EXPECT_EQ(pc::WindowTop(), 1);
  EXPECT_EQ(pc::WindowRight(), 80);
  EXPECT_EQ(pc::WindowBottom(), 25);
  EXPECT_EQ(pc::WhereX(), 10);
  EXPECT_EQ(pc::WhereY(), 5);
  const pc::ScreenState s = pc::Screen();
  EXPECT_TRUE(s.cursor_shown);
  EXPECT_EQ(s.cursor_start, 6);
  EXPECT_EQ(s.cursor_end, 7);
}

TEST(TextWindowStart, TallScreens) {
  for (int rows : {25, 43, 50}) {
    testpc::Options options;
    options.rows = rows;
    TestPc pc(options);
    EXPECT_EQ(pc::ScreenRows(), rows);
    EXPECT_EQ(pc::WindowBottom(), rows);
    EXPECT_EQ(pc.Row(rows), Padded(""));
  }
}

class TextWindow : public ::testing::Test {
 protected:
  TestPc pc;
};

TEST_F(TextWindow, SetWindowHomesCursorAndCoordinatesAreWindowRelative) {
  pc::SetWindow(1, 3, 80, 25);
  EXPECT_EQ(pc::WhereX(), 1);
  EXPECT_EQ(pc::WhereY(), 1);
  pc::GotoXY(5, 2);
  EXPECT_EQ(pc::WhereX(), 5);
  EXPECT_EQ(pc::WhereY(), 2);
  // The window's top row 3 plus window row 2, less 1, is 4.
  EXPECT_EQ(pc::Screen().cursor_row, 4);  // window row 2 is screen row 4
  pc::WriteText("ab");
  EXPECT_EQ(pc.Row(4).substr(4, 2), "ab");
}

TEST_F(TextWindow, InvalidWindowsAreIgnored) {
  // Window and cursor are first moved off their defaults, so that a refused call which still reset
  // or homed something would show.
  pc::SetWindow(1, 3, 80, 25);
  pc::GotoXY(7, 7);
  // Each row breaks one rule: left or top below 1, right or bottom beyond the screen, left past
  // right, top past bottom.
  const int cases[][4] = {{0, 1, 80, 25}, {1, 0, 80, 25}, {1, 1, 81, 25},
                          {1, 1, 80, 26}, {10, 1, 9, 25}, {1, 10, 80, 9}};
  for (const auto& c : cases) {
    pc::SetWindow(c[0], c[1], c[2], c[3]);
    EXPECT_EQ(pc::WindowTop(), 3);
    EXPECT_EQ(pc::WindowBottom(), 25);
    EXPECT_EQ(pc::WindowLeft(), 1);
    EXPECT_EQ(pc::WindowRight(), 80);
    EXPECT_EQ(pc::WhereX(), 7);
    EXPECT_EQ(pc::WhereY(), 7);
  }
}

TEST_F(TextWindow, GotoOutsideTheWindowIsIgnored) {
  pc::SetWindow(1, 3, 80, 25);  // 23 rows
  pc::GotoXY(4, 5);
  // Row 24 exists on the screen but not in the window, whose 23 rows set the limit.
  for (auto [x, y] : {std::pair{0, 1}, {1, 0}, {81, 1}, {1, 24}, {-1, -1}}) {
    pc::GotoXY(x, y);
    EXPECT_EQ(pc::WhereX(), 4);
    EXPECT_EQ(pc::WhereY(), 5);
  }
  pc::GotoXY(80, 23);
  EXPECT_EQ(pc::WhereX(), 80);
  EXPECT_EQ(pc::WhereY(), 23);
}

TEST_F(TextWindow, TeletypeControlBytes) {
  // The cursor steps back from column 4 to 2 without erasing; X replaces only the b and leaves the
  // cursor in column 3.
  pc::WriteText("abc\b\bX");
  EXPECT_EQ(pc.Row(1), Padded("aXc"));
  EXPECT_EQ(pc::WhereX(), 3);
  pc::WriteText("\rZ");
  EXPECT_EQ(pc.Row(1), Padded("ZXc"));
  pc::WriteText("\nq");
  EXPECT_EQ(pc.Row(2), Padded(" q"));  // LF keeps the column
  pc::WriteText("\r\b\b");
  EXPECT_EQ(pc::WhereX(), 1);  // BS stops at the left edge
  pc::WriteText("\a");
  EXPECT_EQ(pc.Row(2), Padded(" q"));  // BEL draws nothing
  EXPECT_EQ(pc::WhereX(), 1);
  ASSERT_FALSE(pc.Trace().empty());
  EXPECT_EQ(pc.Trace().back(), "0.000 beep");
}

TEST_F(TextWindow, CharactersInTheTextAttribute) {
  pc::SetTextAttr(0x1E);
  pc::WriteChar('A');
  EXPECT_EQ(pc.Attr(1, 1), 0x1E);
  EXPECT_EQ(pc.Attr(1, 2), 0x07);
}

TEST_F(TextWindow, WrapsAfterTheRightEdgeOfTheWindow) {
  // Columns 11 to 20 hold ten characters, so A and B go to the next row, at the window's left edge
  // and not the screen's.
  pc::SetWindow(11, 1, 20, 25);
  pc::WriteText("0123456789AB");
  EXPECT_EQ(pc.Row(1).substr(10, 10), "0123456789");
  EXPECT_EQ(pc.Row(2).substr(10, 2), "AB");
  EXPECT_EQ(pc.Row(1).substr(20, 1), " ");
  EXPECT_EQ(pc::WhereX(), 3);
  EXPECT_EQ(pc::WhereY(), 2);
}

TEST_F(TextWindow, LineFeedOnTheLastRowScrollsOnlyTheWindow) {
  pc::WriteText("status");  // row 1 stays: outside the window
  pc::SetWindow(1, 3, 80, 5);
  pc::SetTextAttr(0x30);
  pc::WriteLine("one");
  pc::WriteLine("two");
  pc::WriteText("three");
  // The first two line ends only move down; this one comes on window row 3, the last, so "one"
  // scrolls out and the cursor stays on that row.
  pc::WriteLineEnd();
  EXPECT_EQ(pc.Row(1), Padded("status"));
  EXPECT_EQ(pc.Row(3), Padded("two"));
  EXPECT_EQ(pc.Row(4), Padded("three"));
  EXPECT_EQ(pc.Row(5), Padded(""));
  EXPECT_EQ(pc.Attr(5, 1), 0x30);  // the new row in the text attribute
  EXPECT_EQ(pc.Row(6), Padded(""));
  EXPECT_EQ(pc::WhereY(), 3);
}

TEST_F(TextWindow, WritingTheBottomRightCellScrolls) {
  pc::GotoXY(80, 25);
  pc::WriteChar('Z');
  // The cursor wraps as soon as the last column is written, without waiting for another character,
  // so the scroll has already carried the Z up to row 24.
  EXPECT_EQ(pc.Row(24).substr(79), "Z");
  EXPECT_EQ(pc::WhereX(), 1);
  EXPECT_EQ(pc::WhereY(), 25);
}

TEST_F(TextWindow, ClearWindowAndClearToEndOfRow) {
  pc::WriteText("keep");
  pc::SetWindow(5, 2, 20, 4);
  pc::WriteText("abcdefghij");
  // Column 4 of this window is screen column 8, so the clear covers columns 8 to 20: "abc" stays
  // and 13 blanks follow in the new attribute.
  pc::GotoXY(4, 1);
  pc::SetTextAttr(0x4F);
  pc::ClearToEndOfRow();
  EXPECT_EQ(pc.Row(2).substr(4, 16), "abc             ");
  EXPECT_EQ(pc.Attr(2, 8), 0x4F);
  EXPECT_EQ(pc.Attr(2, 20), 0x4F);
  EXPECT_EQ(pc.Attr(2, 21), 0x07);  // past the window's right edge
  EXPECT_EQ(pc::WhereX(), 4);
  // The clear fills rows 2 to 4 within columns 5 to 20 and homes the cursor, which ClearToEndOfRow
  // left in place.
  pc::ClearWindow();
  EXPECT_EQ(pc.Row(1), Padded("keep"));
  EXPECT_EQ(pc.Row(2), Padded(""));
  EXPECT_EQ(pc.Attr(3, 5), 0x4F);
  EXPECT_EQ(pc.Attr(3, 4), 0x07);
  EXPECT_EQ(pc::WhereX(), 1);
  EXPECT_EQ(pc::WhereY(), 1);
}

TEST_F(TextWindow, ScrollWindowUpKeepsTheCursor) {
  pc::SetWindow(1, 2, 80, 4);
  pc::WriteLine("a");
  pc::WriteLine("b");
  pc::WriteText("c");
  pc::ScrollWindowUp();
  EXPECT_EQ(pc.Row(2), Padded("b"));
  EXPECT_EQ(pc.Row(3), Padded("c"));
  EXPECT_EQ(pc.Row(4), Padded(""));
  // The text moves up under a cursor that stays: "c" is now on window row 2, the cursor still on
  // row 3 behind its old place.
  EXPECT_EQ(pc::WhereX(), 2);
  EXPECT_EQ(pc::WhereY(), 3);
}

TEST_F(TextWindow, TheWindowCursorIsTheBiosCursor) {
  pc::SetWindow(1, 3, 80, 25);
  pc::Registers r;
  r.set_ah(0x02);
  // The BIOS counts from 0 over the whole screen: row 9 is screen row 10, or row 8 of a window
  // that starts at row 3.
  r.set_dh(9);  // screen row 10
  r.set_dl(19);
  pc::Int10(r);
  EXPECT_EQ(pc::WhereX(), 20);
  EXPECT_EQ(pc::WhereY(), 8);
  pc::GotoXY(1, 1);
  r = pc::Registers{};
  r.set_ah(0x03);
  pc::Int10(r);
  // Back the other way, the window's first cell is screen row 3, column 1, which the BIOS reports
  // as 2 and 0.
  EXPECT_EQ(r.dh(), 2);
  EXPECT_EQ(r.dl(), 0);
}

}  // namespace
