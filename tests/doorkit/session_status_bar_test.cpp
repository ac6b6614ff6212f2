// The sysop's status bar: its two rows with their attributes, the modes,
// F10 and the time adjustment.
#include <gtest/gtest.h>

#include <string>

#include "doorkit/session/door_records.h"
#include "doorkit/session/door_state.h"
#include "doorkit/session/status_bar.h"
#include "platform/pc/heap.h"
#include "platform/pc/text_window.h"
#include "platform/pc/video_bios.h"
#include "tests/support/door_fixture.h"
#include "tests/support/test_pc.h"

namespace {

using doorfix::DoorOptions;
using doorfix::MakeDoorInfo;
using doorfix::MakeNodeConfig;
using doorfix::StartDoor;

// Draws the sysop's bar on a simulated PC and compares screen rows 1 and 2, characters and
// attributes, with the expected layout. Most tests go through StatusBarTest: Start() writes the
// files with the bar on or off and runs the start-up, then further Run calls change Door and call
// the bar's functions on the same PC, since screen and Door persist between runs. Changes to info_
// must come before Start(), which writes it to the door file; later ones go to Door.DoorInfo. The
// parameterized tests build a PC for each case.
constexpr int kReturned = -1;
constexpr uint8_t kBarAttribute = 0x1F;        // 15 on 1
// An attribute is background * 16 + foreground, plus 128 for blinking: 16 + 14 + 128 = 158 = 9Eh.
constexpr uint8_t kHighlightAttribute = 0x9E;  // 14 + blink on 1

// The bar as drawn for the fixture's caller with 3600 seconds left and an
// untouched heap of 300000 bytes.
const std::string kRow1 =
    "John Caller                  SecLvl:[5  ] Left: 60          Flags:[Ascqf-] 300kb";
// Both rows are exactly 80 columns. The fields start at columns 1, 30 and 43 on each row, then at
// 61 and 76 on row 1 and at 62 on row 2; the tests below rely on these columns.
const std::string kRow2 =
    "Springfield                  CnfAxs:[AB ] UL:1234(7)         DL:3(12)           ";

// Rows and columns count from 1 as on the screen, hence the col - 1 for the string index.
std::string Cols(const testpc::TestPc& t, int row, int col, int width) {
  return t.Row(row).substr(static_cast<size_t>(col - 1), static_cast<size_t>(width));
}

class StatusBarTest : public ::testing::Test {
 protected:
  // Start a session on the standard BBS with the record as `info_` holds it.
  int Start(bool bar_on = true) {
    // The argument overrides whatever the test put into this flag of info_.
    SetDoorFlag(info_, DoorInfoField::StatusBarOn, bar_on);
    doorfix::WriteConfig(t_, MakeNodeConfig());
    doorfix::WriteDoorFile(t_, info_);
    return t_.Run(StartDoor);
  }

  // Both ends are included. The position goes into the failure message because one failing row can
  // give up to 80 failures.
  void ExpectRowAttribute(int row, int first_col, int last_col, uint8_t attribute) {
    for (int col = first_col; col <= last_col; ++col) {
      EXPECT_EQ(t_.Attr(row, col), attribute) << "row " << row << " col " << col;
    }
  }

  // Must be declared before t_: members are initialized in this order, and the lambda that builds
  // t_ changes and returns options_.
  testpc::Options options_ = DoorOptions("7");
  testpc::TestPc t_{[this] {
    options_.cursor_col = 10;
    options_.cursor_row = 12;
    return options_;
  }()};
  DoorInfoRecord info_ = MakeDoorInfo();
};

TEST_F(StatusBarTest, StartupDrawsBothRowsInTheBarColours) {
  ASSERT_EQ(Start(), kReturned);
  // The last field of row 1 depends on the free heap, so this is checked first. 300000 bytes show
  // as 300kb: the count is divided by 1000, as 1024 would give 292.
  ASSERT_EQ(pc::HeapFreeTotal(), 300000u);
  EXPECT_EQ(t_.Row(1), kRow1);
  EXPECT_EQ(t_.Row(2), kRow2);
  ExpectRowAttribute(1, 1, 80, kBarAttribute);
  ExpectRowAttribute(2, 1, 80, kBarAttribute);
  EXPECT_EQ(t_.Row(3), std::string(80, ' '));
  EXPECT_EQ(t_.Com(1).Sent(), "");
}

TEST_F(StatusBarTest, WindowOutputScrollsBelowTheBar) {
  ASSERT_EQ(Start(), kReturned);
  EXPECT_EQ(t_.Run([] {
    // 40 lines are more than the 23 rows from 3 to 25, so the window has to scroll; the bar stays
    // because it lies outside it.
    for (int i = 0; i < 40; ++i) pc::WriteLine("scrolling text");
  }),
            kReturned);
  EXPECT_EQ(t_.Row(1), kRow1);
  EXPECT_EQ(t_.Row(2), kRow2);
  EXPECT_EQ(t_.Row(3).substr(0, 14), "scrolling text");
}

TEST_F(StatusBarTest, PendingPageShowsTheNameBlinkingInTheHighlight) {
  SetDoorFlag(info_, DoorInfoField::PagePending, true);
  ASSERT_EQ(Start(), kReturned);
  // The text is the same as without a page; only the attribute of the 28 name columns changes, and
  // column 29 is already back in the bar's colour.
  EXPECT_EQ(Cols(t_, 1, 1, 28), kRow1.substr(0, 28));
  ExpectRowAttribute(1, 1, 28, kHighlightAttribute);
  ExpectRowAttribute(1, 29, 80, kBarAttribute);
}

// The change is a plain function pointer, so the lambdas in the table cannot capture anything. The
// length of the text decides how many columns are compared, which lets a case include the start of
// the next field.
struct FieldCase {
  const char* title;
  void (*change)(DoorInfoRecord& r);
  int row, col;
  std::string text;
};

class StatusBarField : public ::testing::TestWithParam<FieldCase> {};

TEST_P(StatusBarField, ShowsTheFieldAsLaidOut) {
  const FieldCase& c = GetParam();
  testpc::TestPc t(DoorOptions());
  DoorInfoRecord info = MakeDoorInfo();
  SetDoorFlag(info, DoorInfoField::StatusBarOn, true);
  c.change(info);
  doorfix::WriteConfig(t, MakeNodeConfig());
  doorfix::WriteDoorFile(t, info);

  ASSERT_EQ(t.Run(StartDoor), kReturned);
  EXPECT_EQ(Cols(t, c.row, c.col, static_cast<int>(c.text.size())), c.text);
}

// Minutes are whole and cut toward zero: 59 seconds show 0, 3599 show 59 and -125 show -2, not -3.
// In the last case the amount 1e20 overfills its 19 columns, 43 to 61: "UL:" and the first 16
// digits remain, the count is lost, and "DL:" still starts at column 62.
INSTANTIATE_TEST_SUITE_P(
    Table, StatusBarField,
    ::testing::Values(
        FieldCase{"LongName",
                  [](DoorInfoRecord& r) {
                    // Of the 36 characters the name field takes 28, up to "01"; column 29 stays
                    // blank.
                    doorfix::PutText(r.bytes, DoorInfoField::UserName,
                                     "Abcdefghijklmnopqrstuvwxyz0123456789");
                  },
                  1, 1, "Abcdefghijklmnopqrstuvwxyz01 SecLvl"},
        FieldCase{"LevelFull",
                  [](DoorInfoRecord& r) { r.bytes[DoorInfoField::SecurityLevel] = 255; }, 1, 30,
                  "SecLvl:[255] "},
        FieldCase{"Seconds59", [](DoorInfoRecord& r) { SetSecondsLeft(r, 59); }, 1, 43,
                  "Left: 0           F"},
        FieldCase{"Seconds3599", [](DoorInfoRecord& r) { SetSecondsLeft(r, 3599); }, 1, 43,
                  "Left: 59          F"},
        FieldCase{"SecondsNegative", [](DoorInfoRecord& r) { SetSecondsLeft(r, -125); }, 1, 43,
                  "Left: -2          F"},
        FieldCase{"FlagsChatOnly",
                  [](DoorInfoRecord& r) { SetDoorFlag(r, DoorInfoField::ChatAvailable, true); }, 1,
                  61, "Flags:[AsCqf-] "},
        FieldCase{"FlagsAllSetAscii",
                  [](DoorInfoRecord& r) {
                    // The values 2 and 255 count as set just as 1 does. A set flag shows its
                    // letter in upper case, and the A does so for ANS, so ASC gives the small a.
                    r.bytes[DoorInfoField::FlagS] = 2;
                    r.bytes[DoorInfoField::ChatAvailable] = 1;
                    r.bytes[DoorInfoField::FlagF] = 255;
                    doorfix::PutText(r.bytes, DoorInfoField::Graphics, "ASC");
                  },
                  1, 61, "Flags:[aSCqF-] "},
        FieldCase{"AccessUpperCasedAndCut",
                  [](DoorInfoRecord& r) {
                    // The field holds three characters, so the last three letters are dropped.
                    doorfix::PutText(r.bytes, DoorInfoField::ConferenceAccess, "abcdef");
                  },
                  2, 30, "CnfAxs:[ABC] "},
        FieldCase{"AmountsRoundHalfAwayFromZero",
                  [](DoorInfoRecord& r) {
                    // Rounding to the nearest even number would give -2 and 0 here instead of -3
                    // and 1.
                    doorfix::PutReal(r.bytes, DoorInfoField::UploadAmount, -2.5);
                    doorfix::PutReal(r.bytes, DoorInfoField::DownloadAmount, 0.5);
                  },
                  2, 43, "UL:-3(7)           DL:1(12)           "},
        FieldCase{"SmallNegativeAmountShowsZero",
                  [](DoorInfoRecord& r) {
                    // The amount rounds to zero and must not keep its sign as "-0", while the
                    // count is signed and shows -1.
                    doorfix::PutReal(r.bytes, DoorInfoField::UploadAmount, -0.4);
                    SetI32(r.bytes, DoorInfoField::UploadCount, -1);
                  },
                  2, 43, "UL:0(-1)           DL"},
        FieldCase{"LargeAmount",
                  [](DoorInfoRecord& r) {
                    // The rounded amount is above the 32-bit limit of 2147483647, so it cannot
                    // pass through a 32-bit integer on its way to the screen.
                    doorfix::PutReal(r.bytes, DoorInfoField::DownloadAmount, 98765432109.7);
                  },
                  2, 62, "DL:98765432110(12)"},
        FieldCase{
            "AmountTooWideIsCut",
            [](DoorInfoRecord& r) { doorfix::PutReal(r.bytes, DoorInfoField::UploadAmount, 1e20); },
            2, 43, "UL:1000000000000000DL:"}),
    [](const ::testing::TestParamInfo<FieldCase>& info) { return std::string(info.param.title); });

TEST_F(StatusBarTest, BarFlagsRedrawsOnlyTheFlags) {
  ASSERT_EQ(Start(), kReturned);
  EXPECT_EQ(t_.Run([] {
    Door.DoorInfo.bytes[DoorInfoField::FlagF] = 1;
    SetDoorFlag(Door.DoorInfo, DoorInfoField::FlagS, true);
    SetSecondsLeft(Door.DoorInfo, 60);  // not shown until the time is drawn
    DrawStatusBar(BarMode::BarFlags);
  }),
            kReturned);
  EXPECT_EQ(Cols(t_, 1, 61, 14), "Flags:[AScqF-]");
  std::string expected = kRow1;
  // Index 60 is column 61. Everything outside these 14 columns must be as at start-up, including
  // "Left: 60", though the record now holds 60 seconds, which would show as 1.
  expected.replace(60, 14, "Flags:[AScqF-]");
  EXPECT_EQ(t_.Row(1), expected);
}

TEST_F(StatusBarTest, BarTimeRedrawsTimeAndMemory) {
  ASSERT_EQ(Start(), kReturned);
  EXPECT_EQ(t_.Run([] {
    SetSecondsLeft(Door.DoorInfo, 600);
    // A cell is two bytes, character then attribute, so column 76 is at offset 150. The X spoils
    // the first digit of the memory field; without a redraw the row would end in "X00kb".
    pc::PokeVideo(0xB800, 75 * 2, 'X');  // column 76 of row 1
    DrawStatusBar(BarMode::BarTime);
  }),
            kReturned);
  EXPECT_EQ(Cols(t_, 1, 43, 17), "Left: 10         ");
  EXPECT_EQ(Cols(t_, 1, 76, 5), "300kb");
}

TEST_F(StatusBarTest, BarTimeWithoutANameLeavesTheTimeAlone) {
  doorfix::PutText(info_.bytes, DoorInfoField::UserName, "");
  ASSERT_EQ(Start(), kReturned);
  EXPECT_EQ(t_.Run([] {
    SetSecondsLeft(Door.DoorInfo, 600);
    pc::PokeVideo(0xB800, 75 * 2, 'X');
    DrawStatusBar(BarMode::BarTime);
  }),
            kReturned);
  // The full draw at start-up showed the time even without a name; BarTime then skips it, so 60
  // stays where 10 would stand. The memory field is still redrawn, over the X.
  EXPECT_EQ(Cols(t_, 1, 43, 17), "Left: 60         ");
  EXPECT_EQ(Cols(t_, 1, 76, 5), "300kb");
  EXPECT_EQ(Cols(t_, 1, 1, 28), std::string(28, ' '));
}

TEST_F(StatusBarTest, ClearAndEraseFillBothRows) {
  ASSERT_EQ(Start(), kReturned);
  EXPECT_EQ(t_.Run([] { DrawStatusBar(BarMode::BarClear); }), kReturned);
  EXPECT_EQ(t_.Row(1), std::string(80, ' '));
  EXPECT_EQ(t_.Row(2), std::string(80, ' '));
  ExpectRowAttribute(1, 1, 80, kBarAttribute);
  ExpectRowAttribute(2, 1, 80, kBarAttribute);
  // BarErase differs from BarClear in the attribute: blanks in 00h, black on black, instead of the
  // bar's colour.
  EXPECT_EQ(t_.Run([] { DrawStatusBar(BarMode::BarErase); }), kReturned);
  EXPECT_EQ(t_.Row(1), std::string(80, ' '));
  ExpectRowAttribute(1, 1, 80, 0x00);
  ExpectRowAttribute(2, 1, 80, 0x00);
}

TEST_F(StatusBarTest, WriteStatusTextWritesCellsWithTheCutAttribute) {
  ASSERT_EQ(Start(false), kReturned);
  EXPECT_EQ(t_.Run([] {
    // The arguments are column, row, text, foreground and background: 2 * 16 + 4 = 36 = 24h. The
    // cells on either side keep their blanks.
    WriteStatusText(5, 7, "hi", 4, 2);
    WriteStatusText(1, 8, "", 4, 2);
    WriteStatusText(79, 8, "ab", 0x0F, 0x1F);  // 31 * 16 + 15 = 1FFh
  }),
            kReturned);
  EXPECT_EQ(Cols(t_, 7, 4, 4), " hi ");
  EXPECT_EQ(t_.Attr(7, 5), 0x24);
  EXPECT_EQ(t_.Attr(7, 6), 0x24);
  EXPECT_EQ(t_.Attr(7, 7), 0x07);
  // An empty text writes no cell, so the attribute is still the screen's 07h.
  EXPECT_EQ(t_.Attr(8, 1), 0x07);
  EXPECT_EQ(Cols(t_, 8, 79, 2), "ab");
  // The attribute is one byte, so of 1FFh only FFh is kept.
  EXPECT_EQ(t_.Attr(8, 80), 0xFF);
}

TEST(StatusBarMono, BarGoesToTheMonochromeTextMemory) {
  testpc::Options options = DoorOptions();
  options.video = pc::Adapter::Mono;
  testpc::TestPc t(options);
  DoorInfoRecord info = MakeDoorInfo();
  SetDoorFlag(info, DoorInfoField::StatusBarOn, true);
  doorfix::WriteConfig(t, MakeNodeConfig());
  doorfix::WriteDoorFile(t, info);

  ASSERT_EQ(t.Run(StartDoor), kReturned);
  EXPECT_EQ(t.Row(1), kRow1);
  EXPECT_EQ(t.Row(2), kRow2);
  // Monochrome text memory is at segment B000h instead of B800h: offset 0 is the character of the
  // top left cell and offset 1 its attribute.
  EXPECT_EQ(pc::PeekVideo(0xB000, 0), 'J');
  EXPECT_EQ(pc::PeekVideo(0xB000, 1), kBarAttribute);
}

// F10 twice from a shown bar: hidden, then shown again, the cursor on its
// screen cell all along.
TEST_F(StatusBarTest, ToggleTwiceRestoresBarWindowAndCursor) {
  ASSERT_EQ(Start(), kReturned);
  ASSERT_EQ(pc::Screen().cursor_col, 10);
  ASSERT_EQ(pc::Screen().cursor_row, 12);

  EXPECT_EQ(t_.Run(ToggleStatusBar), kReturned);
  EXPECT_FALSE(DoorFlag(Door.DoorInfo, DoorInfoField::StatusBarOn));
  // The byte is checked as well as the flag, because it goes back to the BBS in the door file and
  // has to be exactly 0 or 1.
  EXPECT_EQ(Door.DoorInfo.bytes[DoorInfoField::StatusBarOn], 0);
  EXPECT_EQ(t_.Row(1), std::string(80, ' '));
  EXPECT_EQ(t_.Row(2), std::string(80, ' '));
  ExpectRowAttribute(1, 1, 80, 0x00);
  ExpectRowAttribute(2, 1, 80, 0x00);
  EXPECT_EQ(pc::WindowTop(), 1);
  EXPECT_EQ(pc::WindowBottom(), 25);
  EXPECT_EQ(pc::Screen().cursor_col, 10);
  EXPECT_EQ(pc::Screen().cursor_row, 12);

  EXPECT_EQ(t_.Run(ToggleStatusBar), kReturned);
  EXPECT_EQ(Door.DoorInfo.bytes[DoorInfoField::StatusBarOn], 1);
  // The rows were erased, so showing the bar has to draw all of it again, not just widen or narrow
  // the window.
  EXPECT_EQ(t_.Row(1), kRow1);
  EXPECT_EQ(t_.Row(2), kRow2);
  ExpectRowAttribute(1, 1, 80, kBarAttribute);
  EXPECT_EQ(pc::WindowTop(), 3);
  EXPECT_EQ(pc::WindowBottom(), 25);
  EXPECT_EQ(pc::Screen().cursor_col, 10);
  EXPECT_EQ(pc::Screen().cursor_row, 12);
}

struct ShowCursorCase {
  int col, row;          // screen cell before the bar is shown
  int end_col, end_row;  // after
};

class ShowBarCursor : public ::testing::TestWithParam<ShowCursorCase> {};

// A cursor on the rows the bar takes cannot stay there: it ends two rows
// lower, in the window.
TEST_P(ShowBarCursor, KeepsTheCellOrMovesBelowTheBar) {
  const ShowCursorCase& c = GetParam();
  testpc::TestPc t(DoorOptions());
  doorfix::WriteConfig(t, MakeNodeConfig());
  doorfix::WriteDoorFile(t, MakeDoorInfo());
  ASSERT_EQ(t.Run(StartDoor), kReturned);
  EXPECT_EQ(t.Run([&c] {
    // The fixture's record has the bar off, so the window still starts at row 1 and these
    // coordinates are screen cells.
    pc::GotoXY(c.col, c.row);
    ToggleStatusBar();
  }),
            kReturned);
  EXPECT_EQ(pc::Screen().cursor_col, c.end_col);
  EXPECT_EQ(pc::Screen().cursor_row, c.end_row);
  EXPECT_EQ(pc::WindowTop(), 3);
}

// From row 3 down the cell is kept. Row 1 goes to 3 and row 2 to 4 with column 7 unchanged, unlike
// at start-up, where such a cursor goes to column 1 of row 3.
INSTANTIATE_TEST_SUITE_P(Table, ShowBarCursor,
                         ::testing::Values(ShowCursorCase{7, 12, 7, 12},
                                           ShowCursorCase{7, 25, 7, 25}, ShowCursorCase{7, 3, 7, 3},
                                           ShowCursorCase{7, 1, 7, 3}, ShowCursorCase{7, 2, 7, 4}));

TEST_F(StatusBarTest, SetTextWindowKeepsTheCursorWithinTheWindow) {
  ASSERT_EQ(Start(false), kReturned);
  EXPECT_EQ(t_.Run([] {
    pc::GotoXY(20, 9);
    // SetTextWindow takes the top row from this flag, so the flag is set first.
    SetDoorFlag(Door.DoorInfo, DoorInfoField::StatusBarOn, true);
    SetTextWindow();
  }),
            kReturned);
  EXPECT_EQ(pc::WindowTop(), 3);
  EXPECT_EQ(pc::WhereX(), 20);
  // WhereX and WhereY give back the 20 and 9 passed to GotoXY, although the window now starts at
  // row 3.
  EXPECT_EQ(pc::WhereY(), 9);
  EXPECT_EQ(t_.Row(1), std::string(80, ' '));  // the window alone draws no bar
}

TEST_F(StatusBarTest, AdjustTimeLimitRedrawsTheTimeWhileShown) {
  ASSERT_EQ(Start(), kReturned);
  EXPECT_EQ(t_.Run([] { AdjustTimeLimit(300); }), kReturned);
  EXPECT_EQ(SecondsLeft(Door.DoorInfo), 3900);
  EXPECT_EQ(Cols(t_, 1, 43, 17), "Left: 65         ");
  // From 3900 seconds, two steps of -300 leave 3300, which is 55 minutes: the adjustments add up
  // and each redraws the time.
  EXPECT_EQ(t_.Run([] {
    AdjustTimeLimit(-300);
    AdjustTimeLimit(-300);
  }),
            kReturned);
  EXPECT_EQ(SecondsLeft(Door.DoorInfo), 3300);
  EXPECT_EQ(Cols(t_, 1, 43, 17), "Left: 55         ");
}

TEST_F(StatusBarTest, AdjustTimeLimitWhileHiddenDrawsNothing) {
  ASSERT_EQ(Start(false), kReturned);
  // The rows are saved before the call, so any drawing, even outside the time field, would show as
  // a difference.
  const std::string row1 = t_.Row(1), row2 = t_.Row(2);
  EXPECT_EQ(t_.Run([] { AdjustTimeLimit(-32768); }), kReturned);
  // The limit may go below zero and is not held at 0: the lowest 16-bit value leaves -29168
  // seconds.
  EXPECT_EQ(SecondsLeft(Door.DoorInfo), 3600 - 32768);
  EXPECT_EQ(t_.Row(1), row1);
  EXPECT_EQ(t_.Row(2), row2);
  ExpectRowAttribute(1, 1, 80, 0x07);
}

}  // namespace
