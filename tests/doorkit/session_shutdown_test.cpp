// Door shutdown: the door file goes back to the BBS as exactly one record,
// the one read with the session's changes, replaced in one step.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <cstdio>
#include <string>

#include "doorkit/console/text_helpers.h"
#include "doorkit/session/door_records.h"
#include "doorkit/session/door_startup.h"
#include "doorkit/session/door_state.h"
#include "doorkit/session/status_bar.h"
#include "platform/pc/dos_files.h"
#include "platform/pc/timer.h"
#include "tests/support/door_fixture.h"
#include "tests/support/test_pc.h"

namespace {

using doorfix::DoorOptions;
using doorfix::Image;
using doorfix::MakeDoorInfo;
using doorfix::MakeNodeConfig;
using doorfix::StartDoor;

constexpr int kReturned = -1;

// A door file as the pager leaves it: the BBS's record and two appended.
class ShutdownTest : public ::testing::Test {
 protected:
  void WriteFiles(bool local = true) {
    doorfix::WriteConfig(t_, config_);
    SetDoorFlag(first_, DoorInfoField::LocalSession, local);
    DoorInfoRecord appended = first_;
    SetDoorFlag(appended, DoorInfoField::PagePending, true);
    doorfix::MakeDirectory(t_, doorfix::kDoorDir);
    original_ = Image(first_) + Image(appended) + Image(appended);
    t_.WriteFile("BBS/DOOR/KVDOOR.7", original_);
  }

  testpc::TestPc t_{DoorOptions()};
  NodeConfigRecord config_ = MakeNodeConfig();
  DoorInfoRecord first_ = MakeDoorInfo();
  std::string original_;
};

TEST_F(ShutdownTest, WritesExactlyTheRecordReadWithTheSessionsChanges) {
  WriteFiles();
  EXPECT_EQ(t_.Run([] {
    StartDoor();
    pc::DelayMs(10000);  // 182 ticks: 10 seconds at 18.2 a second
    Toggle(Door.DoorInfo.bytes[DoorInfoField::FlagS]);
    Toggle(Door.DoorInfo.bytes[DoorInfoField::ChatAvailable]);
    SetDoorFlag(Door.DoorInfo, DoorInfoField::CarrierLost, true);
    ToggleStatusBar();
    AdjustTimeLimit(300);
    Door.GraphicsMode = Text("ASC");  // the sysop's Alt-A
    DoorShutdown();
  }),
            kReturned);

  DoorInfoRecord expected = first_;
  expected.bytes[DoorInfoField::FlagS] = 1;
  expected.bytes[DoorInfoField::ChatAvailable] = 1;
  expected.bytes[DoorInfoField::CarrierLost] = 1;
  expected.bytes[DoorInfoField::StatusBarOn] = 1;
  SetSecondsLeft(expected, 3600 + 300 - 10);
  const std::string written = doorfix::DoorFileBytes(t_);
  ASSERT_EQ(written.size(), DoorInfoRecord::kSize);
  // Every other byte, the unused ones and Graphics included, is as read.
  EXPECT_EQ(doorfix::FirstDifference(written, Image(expected)), "same");
  EXPECT_EQ(Graphics(doorfix::DoorInfoAt(written)).Str(), "ANS");
  // The configuration is never written.
  EXPECT_EQ(doorfix::FirstDifference(t_.ReadFile("BBS/CONFIG.7"), Image(config_)), "same");
}

TEST_F(ShutdownTest, RunningAgainWritesTheSameSingleRecord) {
  WriteFiles();
  EXPECT_EQ(t_.Run([] {
    StartDoor();
    DoorShutdown();
    DoorShutdown();
  }),
            kReturned);
  EXPECT_EQ(doorfix::FirstDifference(doorfix::DoorFileBytes(t_), Image(first_)), "same");
}

TEST_F(ShutdownTest, ClosesTheCaptureFile) {
  SetDoorFlag(first_, DoorInfoField::CaptureOn, true);
  WriteFiles();
  doorfix::MakeDirectory(t_, doorfix::kCaptureDir);
  EXPECT_EQ(t_.Run([] {
    StartDoor();
    pc::WriteTextFile(Door.CaptureFile, "seen");
    DoorShutdown();
  }),
            kReturned);
  EXPECT_FALSE(pc::TextFileOpen(Door.CaptureFile));
  EXPECT_EQ(t_.ReadFile("BBS/CAP/KVCAP7.CAP"), "seen");
  EXPECT_EQ(doorfix::DoorInfoAt(doorfix::DoorFileBytes(t_)).bytes[DoorInfoField::CaptureOn], 1);
}

TEST_F(ShutdownTest, SessionOnTheLineReleasesThePortAndSendsNothingOfItsOwn) {
  WriteFiles(false);
  EXPECT_EQ(t_.Run([] {
    StartDoor();
    DoorShutdown();
  }),
            kReturned);
  EXPECT_EQ(doorfix::FirstDifference(doorfix::DoorFileBytes(t_), Image(first_)), "same");
  EXPECT_EQ(t_.Com(1).Sent(), "");
}

// When the new record cannot be written (here: a file size limit, which
// stops even a privileged writer, as a full disk would), the program ends
// with the run-time error and the BBS's door file stays as it was.
TEST_F(ShutdownTest, FailedWriteLeavesTheDoorFileWhole) {
  WriteFiles();
  struct rlimit saved;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  auto previous_handler = std::signal(SIGXFSZ, SIG_IGN);

  const int code = t_.Run([saved] {
    StartDoor();
    struct rlimit small = saved;
    small.rlim_cur = 1000;  // less than one record
    setrlimit(RLIMIT_FSIZE, &small);
    DoorShutdown();
  });
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, previous_handler);

  EXPECT_EQ(code, 101);
  EXPECT_EQ(doorfix::FirstDifference(doorfix::DoorFileBytes(t_), original_), "same");
  bool reported = false;
  for (int row = 1; row <= 25; ++row) {
    if (t_.Row(row).find("Runtime error 101 at ") != std::string::npos) reported = true;
  }
  EXPECT_TRUE(reported);
}

TEST_F(ShutdownTest, DoorDirectoryGoneIsARunTimeError) {
  WriteFiles();
  const std::string dir = t_.Dir();
  const int code = t_.Run([dir] {
    StartDoor();
    std::remove((dir + "/BBS/DOOR/KVDOOR.7").c_str());
    std::remove((dir + "/BBS/DOOR").c_str());
    DoorShutdown();
  });
  EXPECT_EQ(code, 3);  // path not found
}

}  // namespace
