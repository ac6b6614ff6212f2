// The machine's activity service on interrupt 2Fh, and what the pager and the
// chat tell through it: waiting for the reason, paging with the reason, in
// chat, idle, with the caller's name and the time left.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "doorkit/session/door_activity.h"
#include "doorkit/session/door_records.h"
#include "doorkit/session/door_state.h"
#include "pager/pager.h"
#include "platform/pc/device_state.h"
#include "platform/pc/multiplex.h"
#include "tests/support/door_fixture.h"
#include "tests/support/test_pc.h"

namespace {

using pc::ActivityKind;

struct Reports : pc::ActivitySink {
  std::vector<pc::Activity> seen;
  void ActivityReported(const pc::Activity& a) override { seen.push_back(a); }
  std::vector<ActivityKind> Kinds() const {
    std::vector<ActivityKind> kinds;
    for (const pc::Activity& a : seen) kinds.push_back(a.kind);
    return kinds;
  }
};

// Node 7 in C:\BBS\DOOR, a local session of "John Caller" with 3600 seconds
// left; the PC's host also tells `reports`.
class ActivityTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetDoorState();
    ResetPagerState();
  }
  void TearDown() override { ResetPagerState(); }

  void Start(const std::string& keys) {
    testpc::Options options = doorfix::DoorOptions("7");
    options.keys_script = keys;
    pc_ = std::make_unique<testpc::TestPc>(options);
    doorfix::WriteConfig(*pc_, doorfix::MakeNodeConfig("C:\\BBS\\DOOR\\", "C:\\BBS\\DOOR"));
    doorfix::MakeDirectory(*pc_, doorfix::kDoorDir);
    DoorInfoRecord r = doorfix::MakeDoorInfo();
    SetDoorFlag(r, DoorInfoField::ChatAvailable, true);
    doorfix::WriteDoorFile(*pc_, r);
    pc::MachineHost host = pc::Host();
    host.activity = &reports_;
    const pc::TerminateHook back_to_test = pc::CurrentTerminateHook();
    pc::MachineStart(pc::Config(), host);
    pc::SetTerminateHook(back_to_test);
  }
  int RunPager() {
    std::filesystem::current_path(pc_->Dir() + "/" + doorfix::kDoorDir);
    return pc_->Run([] {
      doorfix::StartDoor();
      PageSysop();
    });
  }

  std::unique_ptr<testpc::TestPc> pc_;
  Reports reports_;
};

TEST(ActivityService, AnswersOnItsOwnMultiplexNumberOnly) {
  testpc::TestPc t;
  pc::Registers r;
  r.ax = 0xD700;
  pc::Int2F(r);
  EXPECT_EQ(r.al(), 0xFF);
  EXPECT_EQ(r.bx, pc::kActivitySignature);
  // Another program's multiplex number, or a function the service does not
  // have: every register as it was.
  for (uint16_t ax : {0x1600, 0x4300, 0xD6FF, 0xD705, 0xD7FF}) {
    pc::Registers other;
    other.ax = ax;
    other.bx = 0x1234;
    other.cx = 0x5678;
    other.dx = 0x9ABC;
    pc::Int2F(other);
    EXPECT_EQ(other.ax, ax);
    EXPECT_EQ(other.bx, 0x1234);
    EXPECT_EQ(other.cx, 0x5678);
    EXPECT_EQ(other.dx, 0x9ABC);
  }
}

TEST_F(ActivityTest, ATellingCarriesTheCallerTheReasonAndTheTimeLeft) {
  Start("");
  ASSERT_EQ(pc_->Run([] {
    doorfix::StartDoor();
    TellActivity(DoorActivity::ActivityPaging, Text("it's \"$(x)\"; `y` \xDB"));
    TellActivity(DoorActivity::ActivityWaiting, Text("not sent"));
  }), -1);
  ASSERT_EQ(reports_.seen.size(), 2u);
  EXPECT_EQ(reports_.seen[0].kind, ActivityKind::Paging);
  EXPECT_EQ(reports_.seen[0].caller, "John Caller");
  EXPECT_EQ(reports_.seen[0].reason, "it's \"$(x)\"; `y` \xDB");
  EXPECT_GE(reports_.seen[0].seconds_left, 3590);
  EXPECT_LE(reports_.seen[0].seconds_left, 3600);
  EXPECT_EQ(reports_.seen[1].kind, ActivityKind::WaitingForReason);
  EXPECT_EQ(reports_.seen[1].reason, "");
}

TEST_F(ActivityTest, APageNobodyAnswersIsWaitingThenPagingThenIdle) {
  Start("Need help<Enter>");
  // Nobody answers the page-again prompt: the inactivity limit ends the door.
  EXPECT_EQ(RunPager(), 0);
  EXPECT_EQ(reports_.Kinds(), (std::vector<ActivityKind>{ActivityKind::WaitingForReason, ActivityKind::Paging,
                                                          ActivityKind::Idle}));
  EXPECT_EQ(reports_.seen[1].reason, "Need help");
}

TEST_F(ActivityTest, APageTheSysopAnswersGoesIntoTheChatAndBackToIdle) {
  Start("Need help<Enter><wait:1><F1><wait:1>hello<Enter>exit<Enter>");
  // The chat ends the prompt's input, and the pager returns to the main block.
  EXPECT_EQ(RunPager(), -1);
  EXPECT_EQ(reports_.Kinds(),
            (std::vector<ActivityKind>{ActivityKind::WaitingForReason, ActivityKind::Paging,
                                       ActivityKind::Idle, ActivityKind::InChat, ActivityKind::Idle}));
  EXPECT_EQ(reports_.seen[3].caller, "John Caller");
}

}  // namespace
