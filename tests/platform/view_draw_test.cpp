/*
 * Checks how a PC text screen is turned into terminal output, from colour attributes through to
 * the text left behind at the end. Most tests walk a table of cases and name the failing one in
 * the message; a palette is chosen from the terminal's capabilities first, and attributes are then
 * turned into looks through it. Layout tests follow the same order: the terminal's size gives a
 * layout, the layout and cursor give an origin, and both give the notice. Cell buffers are rows of
 * 80 cells, two bytes each, character before attribute, and the screen states built here only
 * point into buffers that the fixture or helper owns.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cwchar>
#include <cwctype>
#include <functional>
#include <map>
#include <string>
#include <set>
#include <utility>
#include <vector>

#include "platform/host/text/cp437.h"
#include "platform/host/view/view_draw.h"

namespace {

using host::CellLook;
using host::ChoosePalette;
using host::LookOf;
using host::Palette;
using host::TerminalColourOf;
using host::TerminalColours;

// The terminal's capabilities followed by the palette they must lead to. Rows are filled by
// position, so a new or moved field means changing each row of the table.
struct PaletteCase {
  const char* name;
  TerminalColours terminal;
  bool colour, bright_colours;
  int backgrounds;
  Palette::Blink blink;
};

// Pair counts decide as much as colour counts: 8 foregrounds on 8 backgrounds need 64 pairs, 16 on
// 8 need 128, and 16 on 16 need 256. So 16 colours with 64 pairs fall back to 8, and 32 pairs mean
// no colour at all. A terminal that can blink keeps 8 backgrounds even with pairs to spare,
// because the attribute's top bit is then shown as blinking.
const PaletteCase kPaletteCases[] = {
    {"no colours", {false, 0, 0, true}, false, false, 8, Palette::kBlinkAttribute},
    {"too few pairs", {true, 8, 32, false}, false, false, 8, Palette::kBlinkNotShown},
    {"8 colours with blink", {true, 8, 64, true}, true, false, 8, Palette::kBlinkAttribute},
    {"8 colours, no blink", {true, 8, 64, false}, true, false, 8, Palette::kBlinkNotShown},
    {"16 colours, 128 pairs, no blink", {true, 16, 128, false}, true, true, 8,
     Palette::kBlinkNotShown},
    {"256 colours with blink", {true, 256, 65536, true}, true, true, 8,
     Palette::kBlinkAttribute},
    {"256 colours, no blink", {true, 256, 65536, false}, true, true, 16,
     Palette::kBlinkBrightBackground},
    {"16 colours, 64 pairs", {true, 16, 64, true}, true, false, 8, Palette::kBlinkAttribute},
};

TEST(ViewDrawPalette, ChosenFromTheTerminalsCapabilities) {
  for (const PaletteCase& c : kPaletteCases) {
    Palette p = ChoosePalette(c.terminal);
    EXPECT_EQ(p.colour, c.colour) << c.name;
    EXPECT_EQ(p.bright_colours, c.bright_colours) << c.name;
    EXPECT_EQ(p.backgrounds, c.backgrounds) << c.name;
    EXPECT_EQ(p.blink, c.blink) << c.name;
  }
}

TEST(ViewDrawPalette, PcColoursInTerminalOrder) {
  // The PC has blue in bit 0 and red in bit 2, the terminal the other way round, so the mapping
  // swaps those two bits and keeps green and brightness. PC 1 becomes 4, and PC 12 (1100b) becomes
  // 9 (1001b).
  const int expected[16] = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};
  for (int c = 0; c < 16; ++c) EXPECT_EQ(TerminalColourOf(c), expected[c]) << c;
}

// Every attribute drawn with every palette: the pair it gets must hold the
// attribute's colours, within the terminal's pair count.
TEST(ViewDrawPalette, EveryAttributeGetsAPairWithItsColours) {
  for (const PaletteCase& c : kPaletteCases) {
    Palette p = ChoosePalette(c.terminal);
    // Without colour there are no pairs to look up; bold and reverse carry the attribute there and
    // have their own test.
    if (!p.colour) continue;
    // Seeding pair 0 lets a look use the default pair without its being set, here as light grey on
    // black.
    std::map<int, std::pair<int, int>> pairs = {{0, {7, 0}}};  // the default pair
    for (const host::PairColours& pc : host::PalettePairs(p)) {
      EXPECT_GT(pc.pair, 0) << c.name;
      EXPECT_LT(pc.pair, c.terminal.pairs) << c.name;
      // emplace refuses a key that is already present, so a pair defined twice fails here instead
      // of quietly replacing the first.
      EXPECT_TRUE(pairs.emplace(pc.pair, std::make_pair(pc.foreground, pc.background)).second)
          << c.name << ": pair " << pc.pair << " set twice";
    }
    for (int a = 0; a < 256; ++a) {
      CellLook look = LookOf(static_cast<uint8_t>(a), p);
      SCOPED_TRACE(std::string(c.name) + ", attribute " + std::to_string(a));
      // This has to stop the test: the pairs[...] lookup below would otherwise insert a 0,0 entry
      // and compare against that.
      ASSERT_TRUE(pairs.count(look.pair)) << "pair " << look.pair << " never set";
      // The low four bits are the foreground, the next three the background, and the top bit is
      // blink or a bright background, depending on the palette.
      int fg = a & 0x0F, bg = (a >> 4) & 7;
      bool blink = (a & 0x80) != 0;
      if (!p.bright_colours) {
        // With eight colours the brightness bit can only be shown as bold, so 0x0E must be bold in
        // PC colour 6, which is terminal colour 3.
        EXPECT_EQ(look.bold, (fg & 8) != 0);
        fg &= 7;
      } else {
        EXPECT_FALSE(look.bold);
      }
      // Here the top bit becomes the background's brightness: 0x9F has background 1, made 9, and
      // must get a pair of terminal colours 15 on 12.
      if (blink && p.blink == Palette::kBlinkBrightBackground) bg |= 8;
      EXPECT_EQ(look.blink, blink && p.blink == Palette::kBlinkAttribute);
      EXPECT_FALSE(look.reverse);
      EXPECT_EQ(pairs[look.pair], std::make_pair(TerminalColourOf(fg), TerminalColourOf(bg)));
    }
  }
}

TEST(ViewDrawPalette, WithoutColoursBoldAndReverse) {
  Palette p = ChoosePalette({false, 0, 0, false});
  EXPECT_EQ(LookOf(0x07, p), (CellLook{0, false, false, false}));
  EXPECT_EQ(LookOf(0x0F, p), (CellLook{0, true, false, false}));
  // Any look but normal has to come from two flags: the foreground's brightness bit gives bold,
  // and the backgrounds tried here, 7 and 1, both give reverse.
  EXPECT_EQ(LookOf(0x70, p), (CellLook{0, false, false, true}));
  EXPECT_EQ(LookOf(0x9F, p), (CellLook{0, true, false, true}));  // blink not shown
}

TEST(ViewDrawGlyphs, EveryByteIsOnePrintableColumnAndNoControl) {
  // iswprint and wcwidth answer for the current locale, and in the plain C locale the glyphs
  // beyond ASCII could fail, so a UTF-8 one must be set first.
  ASSERT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
  std::set<char32_t> seen;
  for (int b = 0; b < 256; ++b) {
    char32_t g = host::Cp437ToUnicode(static_cast<uint8_t>(b));
    EXPECT_GE(g, 0x20u) << b;
    // The check above excludes the control codes below 0x20; this one excludes DEL and the second
    // control range, 0x80 to 0x9F.
    EXPECT_FALSE(g >= 0x7F && g <= 0x9F) << "byte " << b << " would be a control code";
    EXPECT_TRUE(std::iswprint(static_cast<wint_t>(g))) << "byte " << b;
    EXPECT_EQ(wcwidth(static_cast<wchar_t>(g)), 1) << "byte " << b << " is not one column wide";
    seen.insert(g);
  }
  EXPECT_EQ(seen.size(), 255u);  // 0 and 32 share the blank
  EXPECT_EQ(host::Cp437ToUnicode(0), U' ');
}

// Builds a 25-row state with no cells, enough for cursor tests. A hidden cursor is marked twice,
// by the flag and by bit 0x20 in the start line, so start 6 is stored as 0x26. Column and row
// count from 1.
pc::ScreenState Cursor(bool shown, int start, int end, int col = 1, int row = 1) {
  pc::ScreenState s{};
  s.rows = 25;
  s.cursor_col = col;
  s.cursor_row = row;
  s.cursor_shown = shown;
  s.cursor_start = static_cast<uint8_t>(start | (shown ? 0 : 0x20));
  s.cursor_end = static_cast<uint8_t>(end);
  return s;
}

// The results are the levels curses uses: 0 hidden, 1 normal, 2 very visible. The two-line shapes
// 6-7 and 11-12 give 1, while taller ones, and one whose start lies below its end, give 2.
TEST(ViewDrawCursor, ShapeToVisibility) {
  struct Case {
    bool shown;
    int start, end, visibility;
  };
  const Case cases[] = {
      {true, 6, 7, 1},    // the colour adapters' underline
      {true, 11, 12, 1},  // the monochrome underline
      {true, 0, 7, 2},    {true, 4, 7, 2},  {true, 0, 13, 2},  // blocks
      {true, 7, 0, 2},    // wraps round the cell
      {false, 6, 7, 0},   {false, 0, 7, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(host::CursorVisibility(Cursor(c.shown, c.start, c.end)), c.visibility)
        << c.start << "-" << c.end << (c.shown ? "" : " hidden");
  }
}

TEST(ViewDrawLayout, WhatFitsAndTheNotice) {
  struct Case {
    int columns, rows, screen_rows;
    int shown_columns, shown_rows;
    bool clipped, notice;
  };
  // When the 80-column screen does not fit, one terminal line is kept for the note: 80x24 shows 23
  // of 25 rows. At 60x30 only the columns are short, so all 25 rows stay and the note takes a
  // spare line.
  const Case cases[] = {
      {80, 25, 25, 80, 25, false, false}, {132, 60, 25, 80, 25, false, false},
      {80, 50, 50, 80, 50, false, false}, {80, 43, 43, 80, 43, false, false},
      {80, 24, 25, 80, 23, true, true},   {80, 25, 50, 80, 24, true, true},
      {60, 30, 25, 60, 25, true, true},   {40, 10, 43, 40, 9, true, true},
      {80, 2, 25, 80, 1, true, true},
      // One line: the screen row, not the note.
      {80, 1, 25, 80, 1, true, false},    {0, 0, 25, 0, 0, true, false},
  };
  for (const Case& c : cases) {
    host::ViewLayout l = host::LayoutFor(c.columns, c.rows, c.screen_rows);
    SCOPED_TRACE(std::to_string(c.columns) + "x" + std::to_string(c.rows) + " for " +
                 std::to_string(c.screen_rows) + " rows");
    EXPECT_EQ(l.columns, c.shown_columns);
    EXPECT_EQ(l.rows, c.shown_rows);
    EXPECT_EQ(l.clipped, c.clipped);
    EXPECT_EQ(l.notice, c.notice);
    if (l.notice) {
      EXPECT_LT(l.rows, c.rows);  // the note's line shows no screen row
    }
  }
}

// The part in sight moves only as far as the cursor makes it, and stays
// within the screen.
TEST(ViewDrawLayout, ThePartInSightFollowsTheCursor) {
  struct Case {
    const char* what;
    int columns, rows;            // the terminal
    host::ViewOrigin before;
    int cursor_row, cursor_col;   // 0-based
    host::ViewOrigin after;
  };
  // Origins are row, then column, from 0. An 80x12 terminal shows 11 rows beside the note, so a
  // cursor on row 24 needs origin 24 - 11 + 1 = 14, and column 70 in 60 columns needs 70 - 60 + 1
  // = 11. A cursor that would be visible from origin 0 brings the view back there, even if it is
  // already in sight.
  const Case cases[] = {
      {"the whole screen fits", 80, 25, {0, 0}, 24, 79, {0, 0}},
      {"cursor in sight: nothing moves", 80, 12, {0, 0}, 10, 5, {0, 0}},
      {"cursor one row below: one row down", 80, 12, {0, 0}, 11, 5, {1, 0}},
      {"a chat at the bottom row", 80, 12, {3, 0}, 24, 0, {14, 0}},
      {"cursor above: up to its row", 80, 12, {14, 0}, 12, 0, {12, 0}},
      {"cursor above, within the top rows: the top", 80, 12, {14, 0}, 4, 0, {0, 0}},
      {"cursor in sight, within the top rows: the top", 80, 12, {3, 0}, 9, 0, {0, 0}},
      {"cursor in sight after scrolling: stays", 80, 12, {14, 0}, 20, 0, {14, 0}},
      {"a narrow terminal: columns follow", 60, 30, {0, 0}, 3, 70, {0, 11}},
      {"back to column 1", 60, 30, {0, 11}, 4, 0, {0, 0}},
      {"a new line's start typed: column 1", 60, 30, {0, 11}, 4, 4, {0, 0}},
      {"cursor in sight past the first columns: stays", 60, 30, {0, 20}, 4, 65, {0, 20}},
      {"cursor left of the part in sight, past the first columns: to its column", 20, 30,
       {0, 60}, 4, 30, {0, 30}},
      {"both at once", 40, 10, {0, 0}, 24, 79, {16, 40}},
      {"an origin past the edge is pulled back", 80, 12, {40, 50}, 20, 3, {14, 0}},
      {"a cursor off the screen counts as at its edge", 80, 12, {0, 0}, 99, -5, {14, 0}},
      {"one line: the cursor's row", 80, 1, {0, 0}, 7, 0, {7, 0}},
  };
  for (const Case& c : cases) {
    const host::ViewLayout layout = host::LayoutFor(c.columns, c.rows, 25);
    const host::ViewOrigin got = host::FollowCursor(c.before, layout, 25, c.cursor_row, c.cursor_col);
    EXPECT_EQ(got, c.after) << c.what << ": " << got.row << "," << got.col;
    // Whatever the case, the cursor's cell (on the screen) is in sight.
    const int row = std::clamp(c.cursor_row, 0, 24), col = std::clamp(c.cursor_col, 0, 79);
    EXPECT_TRUE(row >= got.row && row < got.row + layout.rows) << c.what;
    EXPECT_TRUE(col >= got.col && col < got.col + layout.columns) << c.what;
  }
}

TEST(ViewDrawLayout, TheNoteSaysWhatIsInSight) {
  struct Case {
    int columns, rows, screen_rows;
    host::ViewOrigin origin;
    std::string notice;
  };
  // The origin counts from 0 and the text from 1: origin 14 with 11 rows reads 15-25. Only the
  // clipped direction is named. The full sentence is 71 characters for 80x12; where it would not
  // fit, the explanation is dropped, and what is still too long is cut at the terminal's width, as
  // at 20 columns.
  const Case cases[] = {
      {80, 25, 25, {0, 0}, ""},
      {80, 12, 25, {14, 0}, "Rows 15-25 of 25 shown: the terminal, 80x12, is smaller than the screen"},
      {80, 24, 25, {0, 0}, "Rows 1-23 of 25 shown: the terminal, 80x24, is smaller than the screen"},
      {80, 25, 50, {26, 0}, "Rows 27-50 of 50 shown: the terminal, 80x25, is smaller than the screen"},
      // Too long for the terminal: only what is in sight.
      {70, 30, 25, {0, 10}, "Columns 11-80 of 80 shown"},
      {60, 12, 50, {2, 20}, "Rows 3-13 of 50, columns 21-80 of 80 shown"},
      {20, 5, 25, {0, 0}, "Rows 1-4 of 25, colu"},
      {80, 1, 25, {3, 0}, ""},  // one line: no note
  };
  for (const Case& c : cases) {
    const host::ViewLayout layout = host::LayoutFor(c.columns, c.rows, c.screen_rows);
    EXPECT_EQ(host::SizeNotice(layout, c.origin, c.columns, c.rows, c.screen_rows), c.notice)
        << c.columns << "x" << c.rows;
  }
}

// Plays the screen across several frames: a test edits cells_ and calls Take for each frame, while
// cache_ remembers what the earlier frames held. GoogleTest builds a new fixture for each test, so
// each starts with an unused cache.
class ViewDrawFrame : public ::testing::Test {
 protected:
  // Room for 50 rows of 160 bytes, the tallest screen used here, so that the row count can change
  // without moving the buffer.
  void SetUp() override { cells_.assign(50 * 160, 0); }
  pc::ScreenState Now(int rows) {
    pc::ScreenState s{};
    s.rows = rows;
    s.cells = cells_.data();
    return s;
  }
  // Taking a frame also records it, so a second call with no edits in between returns nothing. The
  // numbers returned are cell indexes, row * 80 + column, not byte offsets.
  std::vector<int> Take(int rows) {
    std::vector<int> changed;
    cache_.TakeChanged(Now(rows), &changed);
    return changed;
  }
  std::vector<uint8_t> cells_;
  host::FrameCache cache_;
};

TEST_F(ViewDrawFrame, OnlyChangedCellsAfterTheFirstFrame) {
  EXPECT_EQ(Take(25).size(), 25u * 80);
  EXPECT_TRUE(Take(25).empty());
  // The byte offset is twice the cell index, plus one for the attribute: cell 245 starts at byte
  // 490, and the last cell's attribute is byte 3999. A change to either byte reports the cell
  // once, in ascending order.
  cells_[(3 * 80 + 5) * 2] = 'A';         // a character
  cells_[(24 * 80 + 79) * 2 + 1] = 0x1F;  // the last cell's attribute
  EXPECT_EQ(Take(25), (std::vector<int>{3 * 80 + 5, 24 * 80 + 79}));
  EXPECT_TRUE(Take(25).empty());
  cells_[0] = 'B';
  cells_[0] = 0;  // changed and back before the frame: nothing to draw
  EXPECT_TRUE(Take(25).empty());
}

TEST_F(ViewDrawFrame, EverythingAfterARowChangeOrInvalidate) {
  Take(25);
  EXPECT_EQ(Take(50).size(), 50u * 80);
  EXPECT_TRUE(Take(50).empty());
  cache_.Invalidate();
  EXPECT_EQ(Take(50).size(), 50u * 80);
  // Fewer rows also count as a new screen, although the cells that remain have not changed.
  EXPECT_EQ(Take(43).size(), 43u * 80);
}

TEST(ViewDrawRate, AtMostOncePerInterval) {
  host::RateLimit limit(30000);
  EXPECT_TRUE(limit.Allowed(0));
  EXPECT_EQ(limit.NextAllowed(), 0u);
  // The interval runs from the time of use: 1000 + 30000 makes 31000 the first allowed moment,
  // that moment included. Before any use there is nothing to wait for, even at time 0.
  limit.Used(1000);
  EXPECT_FALSE(limit.Allowed(1000));
  EXPECT_FALSE(limit.Allowed(30999));
  EXPECT_TRUE(limit.Allowed(31000));
  EXPECT_EQ(limit.NextAllowed(), 31000u);
}

}  // namespace

namespace {

// A screen of blanks in 07h with texts put in.
struct TextScreen {
  std::vector<uint8_t> cells;
  int rows;
  explicit TextScreen(int r) : cells(static_cast<size_t>(r) * 160), rows(r) {
    for (size_t i = 0; i < cells.size(); i += 2) {
      cells[i] = ' ';
      cells[i + 1] = 0x07;
    }
  }
  // Row and column count from 1 here, unlike the cell indexes above, so (1, 2) writes from byte 2.
  // The caller must keep the text inside the screen; text running past column 80 goes on in the
  // next row.
  void Put(int row, int col, const std::string& text, uint8_t attr) {
    for (size_t i = 0; i < text.size(); ++i) {
      cells[((row - 1) * 80 + col - 1 + i) * 2] = static_cast<uint8_t>(text[i]);
      cells[((row - 1) * 80 + col - 1 + i) * 2 + 1] = attr;
    }
  }
  // The state borrows the buffer, so the TextScreen must outlive it.
  pc::ScreenState State() const {
    pc::ScreenState s{};
    s.rows = rows;
    s.cells = cells.data();
    return s;
  }
};

// Readable marks in place of escape codes, so that the expected strings show which looks are sent
// and in what order. The numbers in the colour marks are terminal colours, not PC ones.
host::TerminalLooks MarkedLooks() {
  host::TerminalLooks looks;
  looks.reset = "<0>";
  looks.bold = "<b>";
  looks.blink = "<k>";
  looks.reverse = "<r>";
  looks.foreground = [](int n) { return "<f" + std::to_string(n) + ">"; };
  looks.background = [](int n) { return "<g" + std::to_string(n) + ">"; };
  return looks;
}

TEST(ViewDrawLastScreen, RowsThatShowSomethingInTheirLooks) {
  // This palette has 16 backgrounds and no blink, the next shows brightness as bold, and the last
  // has no colours, which covers the three ways a look can be written.
  const Palette colour16 = ChoosePalette({true, 256, 65536, false});
  const Palette eight = ChoosePalette({true, 8, 64, false});
  const Palette mono = ChoosePalette({false, 0, 0, false});
  // Each run of cells with one look starts with a reset and then its own marks; a shown row ends
  // with a reset and CR LF. Rows with nothing to show are dropped at the top and bottom, but leave
  // a bare CR LF between shown rows.
  struct Case {
    const char* name;
    std::function<void(TextScreen&)> fill;
    Palette palette;
    int columns;
    std::string expected;
  } cases[] = {
      {"blank screen", [](TextScreen&) {}, colour16, 80, ""},
      {"one row, blank rows around it dropped",
       [](TextScreen& s) { s.Put(3, 1, "Hi", 0x07); }, colour16, 80, "<0><f7><g0>Hi<0>\r\n"},
      {"blank rows between kept, blanks at a row's end dropped",
       [](TextScreen& s) {
         // The blank before the letter keeps its own 07h look, so the row has two runs. 0x1E is PC
         // 14 on 1, which comes out as terminal 11 on 4.
         s.Put(1, 2, "a", 0x1E);
         s.Put(3, 1, "b", 0x4F);
       },
       colour16, 80, "<0><f7><g0> <0><f11><g4>a<0>\r\n\r\n<0><f15><g1>b<0>\r\n"},
      {"a coloured blank shows", [](TextScreen& s) { s.Put(2, 1, "  ", 0x10); }, colour16, 80,
       "<0><f0><g4>  <0>\r\n"},
      {"eight colours: bright as bold", [](TextScreen& s) { s.Put(1, 1, "x", 0x0E); }, eight, 80,
       "<0><b><f3><g0>x<0>\r\n"},
      {"no colours: bold and reverse", [](TextScreen& s) { s.Put(1, 1, "xy", 0x1F); }, mono, 80,
       "<0><b><r>xy<0>\r\n"},
      {"a narrow terminal gets the columns it has",
       [](TextScreen& s) { s.Put(1, 1, "abcdef", 0x07); }, colour16, 3, "<0><f7><g0>abc<0>\r\n"},
      {"glyphs, never control bytes", [](TextScreen& s) { s.Put(1, 1, "\x1b\xFE", 0x07); },
       colour16, 80, "<0><f7><g0>" + host::Cp437ToUtf8(0x1B) + host::Cp437ToUtf8(0xFE) + "<0>\r\n"},
  };
  for (const Case& c : cases) {
    // A new screen for each case, so no text from the case before is left in it.
    TextScreen screen(25);
    c.fill(screen);
    EXPECT_EQ(host::LastScreenText(screen.State(), c.palette, MarkedLooks(), c.columns), c.expected)
        << c.name;
  }
}

}  // namespace
