/*
 * Checks which video segment and snow setting a session start picks for an adapter, how the active
 * adapter is worked out from probe answers, and where FastWrite stores its cells. The screen tests
 * first call StartOn, which builds a fresh PC and runs VideoInit through StartSession; the
 * classification test needs no PC. Writes run inside InDoor, and the results are read back either
 * as raw bytes from video memory or through Row and Attr. FastWrite, Row and Attr count rows and
 * columns from 1, while the string Row returns is indexed from 0.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "doorkit/console/direct_video.h"
#include "tests/doorkit/console_fixture.h"

namespace {

using consoletest::ConsoleTest;
using consoletest::SessionSetup;

class DirectVideoTest : public ConsoleTest {
 protected:
  void StartOn(pc::Adapter video) {
    SessionSetup setup;
    setup.video = video;
    setup.local = true;
    StartSession(setup);
  }
};

struct AdapterCase {
  const char* name;
  pc::Adapter video;
  uint16_t segment;
  bool snow_check;
};

TEST_F(DirectVideoTest, VideoInitFindsSegmentAndSnowCheck) {
  const std::vector<AdapterCase> cases = {
      {"vga", pc::Adapter::Vga, 0xB800, false},   {"mcga", pc::Adapter::Mcga, 0xB800, false},
      {"ega", pc::Adapter::Ega, 0xB800, false},   {"cga", pc::Adapter::Cga, 0xB800, true},
      {"mono", pc::Adapter::Mono, 0xB000, false},
  };
  for (const AdapterCase& c : cases) {
    SCOPED_TRACE(c.name);
    // VideoSegment and SnowCheck are globals, so each adapter needs a new session before they are
    // compared; otherwise the previous case's values would still stand.
    StartOn(c.video);
    EXPECT_EQ(VideoSegment, c.segment);
    EXPECT_EQ(SnowCheck, c.snow_check);
  }
}

// The three flags say which probes answered. The number ega_kind is what the EGA probe reported:
// in the cases 0 goes with a colour EGA and 1 with a monochrome one.
struct KindCase {
  const char* name;
  uint8_t mode;
  bool vga, mcga, ega;
  uint8_t ega_kind;
  VideoKind kind;
};

// A VGA answer wins over the rest, then MCGA. An EGA counts when its kind fits the mode, 0 with
// mode 3 or 1 with mode 7. Otherwise the mode decides alone: kind 1 in mode 3 falls through to
// Cga, and kind 0 in mode 7 to Mono.
TEST(ActiveVideoKind, ProbesInOrderAndTheEgaMustDriveTheMode) {
  const std::vector<KindCase> cases = {
      {"vga answers first", 3, true, true, true, 0, VideoKind::Vga},
      {"vga in mode 7", 7, true, false, false, 0, VideoKind::Vga},
      {"mcga", 3, false, true, true, 0, VideoKind::Mcga},
      {"colour ega, colour mode", 3, false, false, true, 0, VideoKind::Ega},
      {"mono ega, mode 7", 7, false, false, true, 1, VideoKind::Ega},
      {"mono ega, colour mode: the cga is on", 3, false, false, true, 1, VideoKind::Cga},
      {"colour ega, mode 7: the mono adapter is on", 7, false, false, true, 0, VideoKind::Mono},
      {"ega answer with another BH", 3, false, false, true, 2, VideoKind::Cga},
      {"nothing answers, colour mode", 3, false, false, false, 0, VideoKind::Cga},
      {"nothing answers, mode 7", 7, false, false, false, 0, VideoKind::Mono},
  };
  for (const KindCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ActiveVideoKind(c.mode, c.vga, c.mcga, c.ega, c.ega_kind), c.kind);
  }
}

TEST_F(DirectVideoTest, FastWriteStoresCharacterAndAttribute) {
  StartOn(pc::Adapter::Vga);
  InDoor([] { FastWrite(Text("Hi"), 25, 79, 0x4E); });
  uint8_t bytes[4] = {};
  InDoor([&] {
    // A row takes 160 bytes and a cell two, character first. Row 25, column 79 is 24 * 160 + 78 *
    // 2 = 3996, so these are the last four bytes of the 4000-byte screen.
    for (int i = 0; i < 4; ++i) bytes[i] = pc::PeekVideo(0xB800, static_cast<uint16_t>(24 * 160 + 78 * 2 + i));
  });
  EXPECT_EQ(bytes[0], 'H');
  EXPECT_EQ(bytes[1], 0x4E);
  EXPECT_EQ(bytes[2], 'i');
  EXPECT_EQ(bytes[3], 0x4E);
}

TEST_F(DirectVideoTest, FastWritePastColumn80GoesOnAtTheNextRow) {
  StartOn(pc::Adapter::Vga);
  // Row 1, column 80 lies at offset 158 and row 2, column 1 at 160, so the second character lands
  // in the next cell of memory.
  InDoor([] { FastWrite(Text("AB"), 1, 80, 0x1F); });
  EXPECT_EQ(Row(1)[79], 'A');
  EXPECT_EQ(Row(2)[0], 'B');
  EXPECT_EQ(Attr(1, 80), 0x1F);
  EXPECT_EQ(Attr(2, 1), 0x1F);
  EXPECT_EQ(Attr(2, 2), 0x07);
}

TEST_F(DirectVideoTest, FastWriteLeavesTheCursorAndEmptyStoresNothing) {
  StartOn(pc::Adapter::Vga);
  // The cursor is parked away from both writes, so a write that moved it would show in the
  // comparison.
  InDoor([] { pc::GotoXY(30, 12); });
  const pc::ScreenState before = Screen();
  InDoor([] {
    FastWrite(Text("xyz"), 5, 5, 0x70);
    FastWrite(Text(""), 6, 6, 0x70);
  });
  const pc::ScreenState after = Screen();
  EXPECT_EQ(after.cursor_col, before.cursor_col);
  EXPECT_EQ(after.cursor_row, before.cursor_row);
  EXPECT_EQ(Row(5).substr(4, 3), "xyz");
  EXPECT_EQ(Row(6)[5], ' ');
  EXPECT_EQ(Attr(6, 6), 0x07);
}

TEST_F(DirectVideoTest, MonochromeCellsGoToB000) {
  StartOn(pc::Adapter::Mono);
  InDoor([] { FastWrite(Text("M"), 2, 3, 0x0F); });
  uint8_t ch = 0;
  // Row 2, column 3: one row of 160 bytes plus two cells of 2 bytes.
  InDoor([&] { ch = pc::PeekVideo(0xB000, 160 + 4); });
  EXPECT_EQ(ch, 'M');
  EXPECT_EQ(Row(2)[2], 'M');
  EXPECT_EQ(Attr(2, 3), 0x0F);
}

TEST_F(DirectVideoTest, CgaRetraceWaitEndsAndEveryCellIsStored) {
  StartOn(pc::Adapter::Cga);
  // Without the snow check the writes would not exercise the retrace wait, and the test would pass
  // without showing anything about it.
  ASSERT_TRUE(SnowCheck);
  const std::string text(160, '#');
  InDoor([&] { FastWrite(Text(text.substr(0, 80)), 10, 1, 0x02); });
  InDoor([&] { FastWrite(Text(text.substr(80)), 11, 1, 0x02); });
  EXPECT_EQ(Row(10), std::string(80, '#'));
  EXPECT_EQ(Row(11), std::string(80, '#'));
  EXPECT_EQ(Attr(11, 80), 0x02);
}

}  // namespace
