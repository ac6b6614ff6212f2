// The pager on a test PC: the frame's geometry and colours, the cursor moves,
// its own file names, reading the door file to its last record and
// appending the marker record at its end.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "doorkit/console/text.h"
#include "doorkit/session/door_records.h"
#include "doorkit/session/door_state.h"
#include "pager/pager.h"
#include "pager/pager_screen.h"
#include "platform/pc/dos_files.h"
#include "platform/pc/text_window.h"
#include "tests/support/door_fixture.h"
#include "tests/support/test_pc.h"

namespace {

constexpr int kReturned = -1;
constexpr size_t kRecord = DoorInfoRecord::kSize;

DoorInfoRecord Named(const char* name, bool chat_available) {
  DoorInfoRecord r = doorfix::MakeDoorInfo();
  doorfix::PutText(r.bytes, DoorInfoField::UserName, name);
  SetDoorFlag(r, DoorInfoField::ChatAvailable, chat_available);
  return r;
}

// Node 7 with the door run in C:\BBS\DOOR, one level below the BBS, as a
// BBS starts it; a local session with the status bar off.
class PagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetDoorState();
    ResetPagerState();
  }
  void TearDown() override { ResetPagerState(); }

  void Start(const std::string& argument = "7") {
    pc_.reset();  // one PC at a time: the machine is global
    pc_ = std::make_unique<testpc::TestPc>(doorfix::DoorOptions(argument));
    config_ = doorfix::MakeNodeConfig("C:\\BBS\\DOOR\\", "C:\\BBS\\DOOR");
    doorfix::WriteConfig(*pc_, config_);
    doorfix::MakeDirectory(*pc_, doorfix::kDoorDir);
  }
  void WriteDoorFile(const std::string& bytes, const std::string& name = "KVDOOR.7") {
    pc_->WriteFile(std::string(doorfix::kDoorDir) + "/" + name, bytes);
  }
  // Start the door kit in the door directory, then run fn.
  int RunDoor(const std::function<void()>& fn) {
    std::filesystem::current_path(pc_->Dir() + "/" + doorfix::kDoorDir);
    return pc_->Run([&] {
      doorfix::StartDoor();
      fn();
    });
  }
  std::string DoorFile(const std::string& name = "KVDOOR.7") {
    return pc_->ReadFile(std::string(doorfix::kDoorDir) + "/" + name);
  }
  std::string Cells(int row, int col, size_t n) { return pc_->Row(row).substr(col - 1, n); }

  std::unique_ptr<testpc::TestPc> pc_;
  NodeConfigRecord config_;
};

std::string Image(const DoorInfoRecord& r) { return doorfix::Image(r); }

// ---------------------------------------------------------------- the screen

TEST(PagerFrame, RowWidthsOnTheScreen) {
  const auto& frame = PagerFrame();
  for (int r = 0; r < kPagerFrameRows; ++r) {
    std::string text = std::string(frame[r].text) + (frame[r].ending ? frame[r].ending : "");
    size_t width = 0;
    for (size_t i = 0; i < text.size();) {
      if (text.compare(i, 5, "@CLS@") == 0) {
        i += 5;
      } else if (text[i] == '@' && i + 1 < text.size() && text[i + 1] == 'X') {
        i += 4;
      } else {
        ++width;
        ++i;
      }
    }
    EXPECT_EQ(width, r < 7 ? 78u : 76u) << "row " << r + 1;
  }
}

TEST_F(PagerTest, FrameFieldsAndColours) {
  Start();
  WriteDoorFile(Image(Named("A", true)));
  ASSERT_EQ(RunDoor([] { DrawPagerScreen(); }), kReturned);
  for (int r = 1; r <= 7; ++r) {
    EXPECT_NE(Cells(r, 78, 1), " ") << "row " << r;
    EXPECT_EQ(Cells(r, 79, 2), "  ") << "row " << r;
  }
  for (int r = 8; r <= 9; ++r) {
    EXPECT_NE(Cells(r, 76, 1), " ") << "row " << r;
    EXPECT_EQ(Cells(r, 77, 4), "    ") << "row " << r;
  }
  // The reason field, row 4, columns 14 to 75, in its brackets.
  EXPECT_EQ(Cells(4, 13, 64), "[" + std::string(62, ' ') + "]");
  // The time field, row 8, columns 17 to 27; the status field, 40 to 73.
  EXPECT_EQ(Cells(8, 17, 11), "Thu, 12:00 ");
  EXPECT_EQ(Cells(8, 39, 36), "[" + std::string(34, ':') + "]");
  EXPECT_EQ(pc_->Attr(8, 40), 0x03);
  EXPECT_EQ(pc_->Attr(4, 14), 0x17);  // the field is typed in white on blue
  // The title: the product name in white, then the makers' notice in grey
  // and cyan; the credit line: the name in white, the words in grey.
  EXPECT_EQ(Cells(2, 10, 8), "Vantorel");
  EXPECT_EQ(pc_->Attr(2, 10), 0x0F);
  EXPECT_EQ(Cells(2, 19, 6), "[v1.3]");
  EXPECT_EQ(pc_->Attr(2, 19), 0x09);
  EXPECT_EQ(pc_->Attr(2, 20), 0x03);
  EXPECT_EQ(pc_->Attr(2, 24), 0x01);
  for (int c = 25; c <= 69; ++c) {
    uint8_t a = pc_->Attr(2, c);
    EXPECT_TRUE(a == 0x07 || a == 0x03) << "column " << c;
  }
  const size_t name_col = pc_->Row(6).find("Vantorel Team") + 1;
  ASSERT_GT(name_col, 9u);
  for (size_t c = name_col; c < name_col + 13; ++c) EXPECT_EQ(pc_->Attr(6, c), 0x0F);
  EXPECT_EQ(pc_->Attr(6, 10), 0x07);
  EXPECT_EQ(Cells(6, 70, 9), "] ::::: |");
}

TEST_F(PagerTest, GotoRowColMovesBothCursors) {
  Start();
  DoorInfoRecord r = Named("A", true);
  SetDoorFlag(r, DoorInfoField::CaptureOn, true);  // the capture file holds what is sent
  WriteDoorFile(Image(r));
  ASSERT_EQ(RunDoor([] { GotoRowCol(4, 14); }), kReturned);
  EXPECT_EQ(pc::WhereX(), 14);
  EXPECT_EQ(pc::WhereY(), 4);
  EXPECT_EQ(Door.CursorCol, 14);
  EXPECT_EQ(Door.CursorRow, 4);
  EXPECT_EQ(pc_->ReadFile("BBS/DOOR/KVCAP7.CAP"), "\x1B[4;14H");
}

TEST(PagerWeekdays, SevenNamesFromSunday) {
  const char* expect[] = {"Sun, ", "Mon, ", "Tue, ", "Wed, ", "Thu, ", "Fri, ", "Sat, "};
  for (int d = 0; d < 7; ++d) EXPECT_STREQ(WeekdayNames[d], expect[d]);
}

// ---------------------------------------------------------------- the door file

TEST_F(PagerTest, ReadsToTheLastRecordAndStaysOpenAtTheEnd) {
  Start();
  WriteDoorFile(Image(Named("First", true)) + Image(Named("Second", true)) +
                Image(Named("Third", false)));
  ASSERT_EQ(RunDoor([] {
              Pager.PagerConfig = Door.NodeConfig;
              ReadDoorRecords();
              ReadDoorRecords();  // again: closed and opened afresh
              EXPECT_EQ(UserName(Pager.PagerDoorInfo).Str(), "Third");
              pc::WriteRecord(Pager.PagerDoorFile, Pager.PagerDoorInfo.bytes);
            }),
            kReturned);
  const std::string file = DoorFile();
  ASSERT_EQ(file.size(), 4 * kRecord);
  EXPECT_EQ(file.substr(3 * kRecord), Image(Named("Third", false)));
}

TEST_F(PagerTest, TheLastRecordDecidesWhetherTheSysopIsAvailable) {
  Start();
  const std::string file = Image(Named("First", true)) + Image(Named("Last", false));
  WriteDoorFile(file);
  pc_->TypeKeys("never read<Enter>");
  EXPECT_EQ(RunDoor([] { PageSysop(); }), 0);
  EXPECT_EQ(Cells(8, 40, 34), "SYSOP iS UNAVAiLABLE FOR CHAT ... ");
  EXPECT_EQ(Cells(4, 14, 10), std::string(10, ' '));
  EXPECT_EQ(DoorFile(), file);
}

TEST_F(PagerTest, TheMarkerIsACopyOfTheLastRecord) {
  Start();
  // The kit reads the first record (sysop away); the pager the last.
  const std::string file = Image(Named("First", false)) + Image(Named("Last", true));
  WriteDoorFile(file);
  pc_->TypeKeys("why<Enter><wait:10>q<Enter>");
  EXPECT_EQ(RunDoor([] { PageSysop(); }), 0);
  EXPECT_EQ(Cells(8, 40, 34), "SYSOP iS UNAVAiLABLE FOR CHAT ... ");
  DoorInfoRecord marked = Named("Last", true);
  SetDoorFlag(marked, DoorInfoField::PagePending, true);
  ASSERT_EQ(DoorFile().size(), 3 * kRecord);
  EXPECT_EQ(DoorFile().substr(0, 2 * kRecord), file);
  EXPECT_EQ(DoorFile().substr(2 * kRecord), Image(marked));
  EXPECT_EQ(Pager.PageSteps, 34u);
  EXPECT_EQ(Pager.PageReason.Str(), "why");
  EXPECT_EQ(Pager.PageAnswer.Str(), "q");
}

TEST_F(PagerTest, FileNamesCarryTheArgumentAsTyped) {
  // The kit reads CONFIG.7 and KVDOOR.7; the pager ..\CONFIG.07 and KVDOOR.07.
  Start("07");
  pc_->WriteFile("BBS/CONFIG.07", doorfix::Image(config_));
  WriteDoorFile(Image(Named("Kit", true)), "KVDOOR.7");
  WriteDoorFile(Image(Named("Pager", false)), "KVDOOR.07");
  EXPECT_EQ(RunDoor([] { PageSysop(); }), 0);
  EXPECT_EQ(UserName(Door.DoorInfo).Str(), "Kit");
  EXPECT_EQ(UserName(Pager.PagerDoorInfo).Str(), "Pager");
  EXPECT_EQ(Cells(8, 40, 34), "SYSOP iS UNAVAiLABLE FOR CHAT ... ");
}

TEST_F(PagerTest, MissingPagerFilesEndWithFileNotFound) {
  Start("07");  // only CONFIG.7 and KVDOOR.7 exist
  WriteDoorFile(Image(Named("Kit", true)), "KVDOOR.7");
  EXPECT_EQ(RunDoor([] { PageSysop(); }), 2);

  Start("07");
  pc_->WriteFile("BBS/CONFIG.07", doorfix::Image(config_));  // but no KVDOOR.07
  WriteDoorFile(Image(Named("Kit", true)), "KVDOOR.7");
  EXPECT_EQ(RunDoor([] { PageSysop(); }), 2);
}

TEST_F(PagerTest, AnEmptyDoorFileLeavesNoRecordToPageWith) {
  // The kit's copy came from KVDOOR.7; the pager's file is empty, so it has
  // read no record and finds the sysop not available.
  Start("07");
  pc_->WriteFile("BBS/CONFIG.07", doorfix::Image(config_));
  WriteDoorFile(Image(Named("Kit", true)), "KVDOOR.7");
  WriteDoorFile("", "KVDOOR.07");
  EXPECT_EQ(RunDoor([] { PageSysop(); }), 0);
  EXPECT_EQ(Cells(8, 40, 34), "SYSOP iS UNAVAiLABLE FOR CHAT ... ");
  EXPECT_EQ(DoorFile("KVDOOR.07"), "");
}

}  // namespace
