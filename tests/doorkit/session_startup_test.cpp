// Door start-up: node numbers, the BBS and door directories, the two door
// files, the capture file, the graphics mode and the local screen.
#include <gtest/gtest.h>

#include <string>

#include "doorkit/session/door_records.h"
#include "doorkit/session/door_startup.h"
#include "doorkit/session/door_state.h"
#include "platform/pc/dos_files.h"
#include "platform/pc/text_window.h"
#include "platform/pc/video_bios.h"
#include "tests/support/door_fixture.h"
#include "tests/support/test_pc.h"

namespace {

using doorfix::DoorOptions;
using doorfix::MakeDoorInfo;
using doorfix::MakeNodeConfig;
using doorfix::StartDoor;
using doorfix::WriteConfig;
using doorfix::WriteDoorFile;

// Runs the door start-up on a simulated PC and then inspects the global Door, the text window, the
// files and the serial port. A test first writes the node configuration and the door file it
// needs, then calls Run, which gives -1 when the start-up returns and the program's exit code when
// it ends early. Door keeps its values after Run, so the checks can read it either way. Tests that
// need the door file written back or the capture file closed call DoorShutdown in the same run.
constexpr int kReturned = -1;

struct NodeCase {
  const char* argument;
  int node;
};

class AcceptedNodeNumber : public ::testing::TestWithParam<NodeCase> {};

// The files are written under the expected number, not the argument's text, so the start-up can
// return only if it read the argument as that number.
TEST_P(AcceptedNodeNumber, ReadsThatNodesFiles) {
  const NodeCase& c = GetParam();
  testpc::TestPc t(DoorOptions(c.argument));
  WriteConfig(t, MakeNodeConfig(), c.node);
  WriteDoorFile(t, MakeDoorInfo(), c.node);

  EXPECT_EQ(t.Run(StartDoor), kReturned);
  EXPECT_EQ(Door.NodeNumber, c.node);
}

// 1 and 255 are the ends of the accepted range. A plus sign, a leading blank and a leading zero
// are allowed, and a dollar sign marks hexadecimal: $FF is 15 * 16 + 15 = 255.
INSTANTIATE_TEST_SUITE_P(Table, AcceptedNodeNumber,
                         ::testing::Values(NodeCase{"1", 1}, NodeCase{"255", 255},
                                           NodeCase{"+7", 7}, NodeCase{" 7", 7}, NodeCase{"07", 7},
                                           NodeCase{"$FF", 255}));

TEST(Startup, NodeWithLeadingZeroNamesItsFilesWithout) {
  testpc::TestPc t(DoorOptions("07"));
  WriteConfig(t, MakeNodeConfig());
  DoorInfoRecord info = MakeDoorInfo();
  SetDoorFlag(info, DoorInfoField::CaptureOn, true);
  WriteDoorFile(t, info);
  doorfix::MakeDirectory(t, doorfix::kCaptureDir);

  EXPECT_EQ(t.Run(StartDoor), kReturned);
  // The name is built from the number 7, not from the argument's text, which would give
  // KVCAP07.CAP.
  EXPECT_TRUE(t.Exists("BBS/CAP/KVCAP7.CAP"));
  // No shutdown ran, so the capture file is still open.
  EXPECT_TRUE(pc::TextFileOpen(Door.CaptureFile));
}

TEST(Startup, ArgumentsAfterTheFirstAreIgnored) {
  testpc::Options options = DoorOptions("7");
  options.args.push_back("junk");
  testpc::TestPc t(options);
  WriteConfig(t, MakeNodeConfig());
  WriteDoorFile(t, MakeDoorInfo());
  EXPECT_EQ(t.Run(StartDoor), kReturned);
  EXPECT_EQ(Door.NodeNumber, 7);
}

class BbsPathVariant : public ::testing::TestWithParam<const char*> {};

TEST_P(BbsPathVariant, GetsExactlyOneTrailingBackslash) {
  testpc::TestPc t(DoorOptions("7", GetParam()));
  WriteConfig(t, MakeNodeConfig());
  WriteDoorFile(t, MakeDoorInfo());

  EXPECT_EQ(t.Run(StartDoor), kReturned);
  std::string expected = GetParam();
  if (expected.back() != '\\') expected += '\\';
  EXPECT_EQ(Door.BbsPath.Str(), expected);
}

INSTANTIATE_TEST_SUITE_P(Table, BbsPathVariant,
                         ::testing::Values("C:\\BBS", "C:\\BBS\\", "c:\\bbs"));

TEST(Startup, BbsPathIsCutToEightyCharacters) {
  const std::string deep = "C:\\" + std::string(90, 'D');
  testpc::TestPc t(DoorOptions("7", deep));
  EXPECT_EQ(t.Run(StartDoor), 0);  // no such directory: a file-not-found end
  // The 93 characters, 3 of the root and 90 letters, are cut to the root and 77 letters. The path
  // is stored before the configuration is looked for, so it can still be checked after the program
  // has ended.
  EXPECT_EQ(Door.BbsPath.Str(), deep.substr(0, 80));
}

class DoorDirectoryVariant : public ::testing::TestWithParam<const char*> {};

// The shutdown runs too, so each spelling of the directory has to work both for reading the door
// file and for writing it back.
TEST_P(DoorDirectoryVariant, NamesTheSameDoorFile) {
  testpc::TestPc t(DoorOptions());
  WriteConfig(t, MakeNodeConfig(GetParam()));
  DoorInfoRecord info = MakeDoorInfo();
  WriteDoorFile(t, info);

  EXPECT_EQ(t.Run([] {
    StartDoor();
    DoorShutdown();
  }),
            kReturned);
  EXPECT_EQ(doorfix::DoorFileBytes(t).size(), DoorInfoRecord::kSize);
  EXPECT_EQ(UserName(Door.DoorInfo).Str(), "John Caller");
}

INSTANTIATE_TEST_SUITE_P(Table, DoorDirectoryVariant,
                         ::testing::Values("C:\\BBS\\DOOR", "C:\\BBS\\DOOR\\", "c:\\bbs\\door"));

TEST(Startup, ReadsBothRecordsWhole) {
  testpc::TestPc t(DoorOptions());
  NodeConfigRecord config = MakeNodeConfig();
  WriteConfig(t, config);
  DoorInfoRecord first = MakeDoorInfo();
  DoorInfoRecord second = MakeDoorInfo();
  // The name tells the records apart: if a later record were read instead of the first, the
  // comparison of the images below would differ.
  doorfix::PutText(second.bytes, DoorInfoField::UserName, "Second Record");
  doorfix::MakeDirectory(t, doorfix::kDoorDir);
  t.WriteFile("BBS/DOOR/KVDOOR.7",
              doorfix::Image(first) + doorfix::Image(second) + doorfix::Image(second));

  EXPECT_EQ(t.Run(StartDoor), kReturned);
  EXPECT_EQ(doorfix::FirstDifference(doorfix::Image(Door.DoorInfo), doorfix::Image(first)), "same");
  EXPECT_EQ(doorfix::FirstDifference(doorfix::Image(Door.NodeConfig), doorfix::Image(config)),
            "same");
}

// Each case shortens one of the two files and leaves the other whole, so the error can come only
// from the short one.
struct ShortFileCase {
  const char* title;
  size_t config_size;
  size_t door_size;
};

class ShortRecordFile : public ::testing::TestWithParam<ShortFileCase> {};

TEST_P(ShortRecordFile, GivesTheRunTimeErrorReport) {
  const ShortFileCase& c = GetParam();
  testpc::TestPc t(DoorOptions());
  doorfix::MakeDirectory(t, doorfix::kDoorDir);
  // substr keeps the leading bytes; a size equal to the record's leaves the file whole, and 0
  // leaves an empty file that does exist.
  t.WriteFile("BBS/CONFIG.7", doorfix::Image(MakeNodeConfig()).substr(0, c.config_size));
  t.WriteFile("BBS/DOOR/KVDOOR.7", doorfix::Image(MakeDoorInfo()).substr(0, c.door_size));

  // 100 is Pascal's disk read error. A file that is present but short ends this way, not with the
  // file-not-found message and exit code 0.
  EXPECT_EQ(t.Run(StartDoor), 100);
  // The report may stand on any row, and what follows "at " varies, so all 25 rows are searched
  // for the fixed part.
  bool reported = false;
  for (int row = 1; row <= 25; ++row) {
    if (t.Row(row).find("Runtime error 100 at ") != std::string::npos) reported = true;
  }
  EXPECT_TRUE(reported);
  EXPECT_EQ(t.Com(1).Sent(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Table, ShortRecordFile,
    ::testing::Values(ShortFileCase{"ConfigShort", 9999, DoorInfoRecord::kSize},
                      ShortFileCase{"ConfigEmpty", 0, DoorInfoRecord::kSize},
                      ShortFileCase{"DoorFileShort", NodeConfigRecord::kSize, 1452},
                      ShortFileCase{"DoorFileEmpty", NodeConfigRecord::kSize, 0}),
    [](const ::testing::TestParamInfo<ShortFileCase>& info) {
      return std::string(info.param.title);
    });

TEST(StartupCapture, ExistingFileIsAppendedTo) {
  testpc::TestPc t(DoorOptions());
  WriteConfig(t, MakeNodeConfig());
  DoorInfoRecord info = MakeDoorInfo();
  SetDoorFlag(info, DoorInfoField::CaptureOn, true);
  WriteDoorFile(t, info);
  doorfix::MakeDirectory(t, doorfix::kCaptureDir);
  t.WriteFile("BBS/CAP/KVCAP7.CAP", "earlier session\r\n");

  EXPECT_EQ(t.Run([] {
    StartDoor();
    pc::WriteTextFile(Door.CaptureFile, "today");
    // Closing the capture file brings the text out to the disk before the test reads it back.
    DoorShutdown();
  }),
            kReturned);
  EXPECT_EQ(t.ReadFile("BBS/CAP/KVCAP7.CAP"), "earlier session\r\ntoday");
  EXPECT_FALSE(pc::TextFileOpen(Door.CaptureFile));
}

TEST(StartupCapture, MissingFileIsCreatedEmpty) {
  testpc::TestPc t(DoorOptions());
  // The capture directory ends in a backslash here, and the file must still land directly in it.
  WriteConfig(t, MakeNodeConfig("C:\\BBS\\DOOR", "C:\\BBS\\CAP\\"));
  DoorInfoRecord info = MakeDoorInfo();
  SetDoorFlag(info, DoorInfoField::CaptureOn, true);
  WriteDoorFile(t, info);
  doorfix::MakeDirectory(t, doorfix::kCaptureDir);

  EXPECT_EQ(t.Run(StartDoor), kReturned);
  ASSERT_TRUE(t.Exists("BBS/CAP/KVCAP7.CAP"));
  EXPECT_EQ(t.ReadFile("BBS/CAP/KVCAP7.CAP"), "");
}

// The capture directory exists, so a missing file can only come from the flag being off and not
// from a failed open.
TEST(StartupCapture, CaptureOffTouchesNoFile) {
  testpc::TestPc t(DoorOptions());
  WriteConfig(t, MakeNodeConfig());
  WriteDoorFile(t, MakeDoorInfo());
  doorfix::MakeDirectory(t, doorfix::kCaptureDir);

  EXPECT_EQ(t.Run(StartDoor), kReturned);
  EXPECT_FALSE(t.Exists("BBS/CAP/KVCAP7.CAP"));
  EXPECT_FALSE(pc::TextFileOpen(Door.CaptureFile));
}

TEST(StartupCapture, MissingDirectoryIsARunTimeError) {
  testpc::TestPc t(DoorOptions());
  // This directory is never created, and the start-up does not make it: opening the capture file
  // fails.
  WriteConfig(t, MakeNodeConfig("C:\\BBS\\DOOR", "C:\\NOWHERE"));
  DoorInfoRecord info = MakeDoorInfo();
  SetDoorFlag(info, DoorInfoField::CaptureOn, true);
  WriteDoorFile(t, info);

  EXPECT_EQ(t.Run(StartDoor), 3);  // path not found
}

struct GraphicsCase {
  const char* stored;
  const char* mode;
};

class GraphicsField : public ::testing::TestWithParam<GraphicsCase> {};

TEST_P(GraphicsField, OnlyExactlyAnsSelectsAnsi) {
  testpc::TestPc t(DoorOptions());
  WriteConfig(t, MakeNodeConfig());
  DoorInfoRecord info = MakeDoorInfo();
  // The text goes in before LocalSession is set. In the other order a four-letter text would
  // overwrite the flag, and the session might no longer be local.
  doorfix::PutText(info.bytes, DoorInfoField::Graphics, GetParam().stored);
  info.bytes[DoorInfoField::LocalSession] = 1;  // a four-letter text reaches this byte
  WriteDoorFile(t, info);

  EXPECT_EQ(t.Run(StartDoor), kReturned);
  EXPECT_EQ(Door.GraphicsMode.Str(), GetParam().mode);
}

// The comparison is exact in case and length; anything else, the empty text included, falls back
// to ASC.
INSTANTIATE_TEST_SUITE_P(Table, GraphicsField,
                         ::testing::Values(GraphicsCase{"ANS", "ANS"}, GraphicsCase{"ans", "ASC"},
                                           GraphicsCase{"ansi", "ASC"}, GraphicsCase{"ANSI", "ASC"},
                                           GraphicsCase{"AN", "ASC"}, GraphicsCase{"ASC", "ASC"},
                                           GraphicsCase{"", "ASC"}));

struct CursorCase {
  bool bar_on;
  int bbs_col, bbs_row;  // where the BBS left the cursor
  int col, row;          // screen cell after start-up
};

class StartupCursor : public ::testing::TestWithParam<CursorCase> {};

TEST_P(StartupCursor, ReturnsToTheCellTheBbsLeft) {
  const CursorCase& c = GetParam();
  testpc::Options options = DoorOptions();
  options.cursor_col = c.bbs_col;
  options.cursor_row = c.bbs_row;
  testpc::TestPc t(options);
  WriteConfig(t, MakeNodeConfig());
  DoorInfoRecord info = MakeDoorInfo();
  SetDoorFlag(info, DoorInfoField::StatusBarOn, c.bar_on);
  WriteDoorFile(t, info);

  EXPECT_EQ(t.Run(StartDoor), kReturned);
  // Door keeps the position the BBS left even in the cases where the cursor itself ends in another
  // cell.
  EXPECT_EQ(Door.CursorCol, c.bbs_col);
  EXPECT_EQ(Door.CursorRow, c.bbs_row);
  EXPECT_EQ(Door.LastRow, 25);
  // The bar takes rows 1 and 2, so the window starts at row 3 while it is shown.
  EXPECT_EQ(pc::WindowTop(), c.bar_on ? 3 : 1);
  EXPECT_EQ(pc::WindowBottom(), 25);
  EXPECT_EQ(pc::WindowLeft(), 1);
  EXPECT_EQ(pc::WindowRight(), 80);
  pc::ScreenState screen = pc::Screen();
  EXPECT_EQ(screen.cursor_col, c.col);
  EXPECT_EQ(screen.cursor_row, c.row);
  EXPECT_EQ(t.Com(1).Sent(), "");
}

// With the bar on, a cursor from row 3 down keeps its cell, and one on row 1 or 2, under the bar,
// goes to column 1 of row 3. With the bar off, the cursor goes to column 1 of its row, so (10, 5)
// becomes (1, 5), but from row 1 it goes on to row 2.
INSTANTIATE_TEST_SUITE_P(
    Table, StartupCursor,
    ::testing::Values(CursorCase{true, 10, 5, 10, 5}, CursorCase{true, 10, 3, 10, 3},
                      CursorCase{true, 10, 1, 1, 3}, CursorCase{true, 10, 2, 1, 3},
                      CursorCase{true, 80, 25, 80, 25}, CursorCase{false, 10, 5, 1, 5},
                      CursorCase{false, 10, 1, 1, 2}, CursorCase{false, 1, 25, 1, 25}));

TEST(Startup, TallScreenSetsTheLastRow) {
  testpc::Options options = DoorOptions();
  options.rows = 50;
  options.cursor_row = 40;
  testpc::TestPc t(options);
  WriteConfig(t, MakeNodeConfig());
  DoorInfoRecord info = MakeDoorInfo();
  SetDoorFlag(info, DoorInfoField::StatusBarOn, true);
  WriteDoorFile(t, info);

  EXPECT_EQ(t.Run(StartDoor), kReturned);
  EXPECT_EQ(Door.LastRow, 50);
  EXPECT_EQ(pc::WindowBottom(), 50);
  // Row 40 lies below a 25-row screen, so the cursor can stay there only if the window reaches the
  // real last row.
  EXPECT_EQ(pc::Screen().cursor_row, 40);
}

TEST(Startup, TakesTheClockBases) {
  testpc::TestPc t(DoorOptions());
  WriteConfig(t, MakeNodeConfig());
  WriteDoorFile(t, MakeDoorInfo());

  EXPECT_EQ(t.Run(StartDoor), kReturned);
  // 12:00:00 is about 786 600 ticks after midnight.
  EXPECT_GT(Door.SessionStartTicks, 786000u);
  // The session start may equal the other two bases, as they can be taken within one tick, but it
  // must not be later.
  EXPECT_LE(Door.SessionStartTicks, Door.LastKeyTicks);
  EXPECT_LE(Door.SessionStartTicks, Door.StatusRefreshTicks);
  EXPECT_FALSE(Door.TimeWarningShown);
}

TEST(Startup, CallerLineIsSetFromTheDoorRecord) {
  testpc::TestPc t(DoorOptions());
  WriteConfig(t, MakeNodeConfig());
  DoorInfoRecord info = MakeDoorInfo();
  // A session on the line makes the start-up open the port; the rate comes from the door record,
  // while 8 data bits, no parity and 1 stop bit are fixed.
  SetDoorFlag(info, DoorInfoField::LocalSession, false);
  SetI32(info.bytes, DoorInfoField::ConnectRate, 19200);
  WriteDoorFile(t, info);

  EXPECT_EQ(t.Run(StartDoor), kReturned);
  EXPECT_EQ(t.Com(1).rate, 19200u);
  EXPECT_EQ(t.Com(1).data_bits, 8);
  EXPECT_EQ(t.Com(1).parity, 'N');
  EXPECT_EQ(t.Com(1).stop_bits, 1);
  EXPECT_EQ(t.Com(1).Sent(), "");
}

}  // namespace
