// The session clock on the virtual clock: elapsed seconds at 18.2 ticks a
// second, midnight, the time limit with its warning, inactivity and the
// once-a-second refresh of the status bar.
#include "doorkit/session/session_clock.h"

#include <gtest/gtest.h>

#include <string>

#include "doorkit/session/door_records.h"
#include "doorkit/session/door_state.h"
#include "doorkit/session/status_bar.h"
#include "platform/pc/timer.h"
#include "platform/pc/video_bios.h"
#include "tests/support/door_fixture.h"
#include "tests/support/test_pc.h"

namespace {

using doorfix::DoorOptions;
using doorfix::MakeDoorInfo;
using doorfix::MakeNodeConfig;
using doorfix::StartDoor;

// What Run gives when the function comes back by itself; a door that ends its session gives its
// exit code instead, 0 in these tests.
constexpr int kReturned = -1;
const std::string kWarning = "\r\nWarning only 2 minutes left!!!\r\n\n";

size_t Count(const std::string& haystack, const std::string& needle) {
  size_t n = 0;
  for (size_t at = haystack.find(needle); at != std::string::npos;
       at = haystack.find(needle, at + 1)) {
    ++n;
  }
  return n;
}

// A session on the line (COM1), so that what the door says can be read off
// the caller's link.
class ClockTest : public ::testing::Test {
 protected:
  // Both files must be written before StartDoor, which reads them. The session is not local, or
  // nothing would reach COM1, and the link is cleared so that later checks see just what the time
  // checks send.
  int Start(int32_t seconds_left, bool bar_on = false) {
    SetSecondsLeft(info_, seconds_left);
    SetDoorFlag(info_, DoorInfoField::LocalSession, false);
    SetDoorFlag(info_, DoorInfoField::StatusBarOn, bar_on);
    doorfix::WriteConfig(t_, MakeNodeConfig());
    doorfix::WriteDoorFile(t_, info_);
    int code = t_.Run(StartDoor);
    t_.Com(1).ClearSent();
    return code;
  }
  // Reads the file and not Door, so it shows the session's result once the door has ended and put
  // its record back.
  int32_t WrittenSecondsLeft() {
    return SecondsLeft(doorfix::DoorInfoAt(doorfix::DoorFileBytes(t_)));
  }

  // Must stay above t_, which is built from it: members are initialised in the order they are
  // declared.
  testpc::Options options_ = DoorOptions();
  testpc::TestPc t_{options_};
  DoorInfoRecord info_ = MakeDoorInfo();
};

struct TickCase {
  uint32_t ticks;
  int32_t seconds;
};

class ElapsedTicks : public ::testing::TestWithParam<TickCase> {};

// Seconds are ticks * 10 / 182, rounded down: 18 ticks give 0 and 19 give 1, 181 give 9 and 182
// give 10. The span of 65536 ticks would be zero if it were cut to 16 bits.
TEST_P(ElapsedTicks, TruncatesAtExactlyEighteenPointTwo) {
  testpc::TestPc t;
  const uint32_t now = pc::BiosTicks();
  EXPECT_EQ(ElapsedSeconds(now - GetParam().ticks), GetParam().seconds);
}

INSTANTIATE_TEST_SUITE_P(Table, ElapsedTicks,
                         ::testing::Values(TickCase{0, 0}, TickCase{18, 0}, TickCase{19, 1},
                                           TickCase{181, 9}, TickCase{182, 10}, TickCase{183, 10},
                                           TickCase{5460, 300}, TickCase{5459, 299},
                                           TickCase{65536, 3600}));

TEST(Elapsed, FollowsTheVirtualClock) {
  testpc::TestPc t;
  const uint32_t base = pc::BiosTicks();
  pc::DelayMs(60000);
  EXPECT_EQ(ElapsedSeconds(base), 60);  // 1092 ticks
}

// A session started a minute before midnight keeps counting forward when
// the tick count starts again from zero.
TEST(Midnight, SessionAcrossMidnightCountsOn) {
  testpc::Options options = DoorOptions();
  options.start_time = "2026-01-01T23:59:00";
  testpc::TestPc t(options);
  doorfix::WriteConfig(t, MakeNodeConfig());
  doorfix::WriteDoorFile(t, MakeDoorInfo());
  ASSERT_EQ(t.Run(StartDoor), kReturned);
  // Makes sure of the starting point: a minute is about 1092 ticks, so the session began just
  // before the count starts again.
  ASSERT_GT(Door.SessionStartTicks, pc::kTicksPerDay - 1100);

  int32_t elapsed = -1, left = 0, inactive = 0;
  EXPECT_EQ(t.Run([&] {
    // Two minutes put about one on either side of midnight, so the current count is smaller than
    // the start and a day's ticks must be made up for.
    pc::DelayMs(120000);
    elapsed = ElapsedSeconds(Door.SessionStartTicks);
    left = TimeLeft();
    // With the last key at the session's start, the inactivity time crosses midnight too and must
    // agree with the same elapsed seconds.
    Door.LastKeyTicks = Door.SessionStartTicks;
    inactive = InactivityLeft();
    CheckTimeLimits();
  }),
            kReturned);
  EXPECT_LT(pc::BiosTicks(), Door.SessionStartTicks);  // the day has turned
  // A second of slack allows for the tick rounding. The two values below are compared exactly,
  // since they are taken at the same tick.
  EXPECT_GE(elapsed, 119);
  EXPECT_LE(elapsed, 121);
  EXPECT_EQ(left, 3600 - elapsed);
  EXPECT_EQ(inactive, 300 - elapsed);
  // The refresh went on past midnight and took a fresh base.
  EXPECT_EQ(Door.StatusRefreshTicks, pc::BiosTicks());
}

TEST_F(ClockTest, WarningIsShownOnceWhileTheTimeFalls) {
  // 100 seconds are under the two minutes from the start, so the first check warns and the flag it
  // sets keeps the other two quiet.
  ASSERT_EQ(Start(100), kReturned);
  EXPECT_EQ(t_.Run([] {
    CheckTimeLimits();
    pc::DelayMs(5000);
    CheckTimeLimits();
    CheckTimeLimits();
  }),
            kReturned);
  EXPECT_EQ(t_.Com(1).Sent(), kWarning);
  EXPECT_TRUE(Door.TimeWarningShown);
}

TEST_F(ClockTest, NoWarningAboveTwoMinutes) {
  ASSERT_EQ(Start(121), kReturned);
  EXPECT_EQ(t_.Run(CheckTimeLimits), kReturned);
  EXPECT_EQ(t_.Com(1).Sent(), "");
  EXPECT_FALSE(Door.TimeWarningShown);
}

TEST_F(ClockTest, WarningComesAgainAfterTimeIsAddedAndFallsAgain) {
  ASSERT_EQ(Start(100), kReturned);
  EXPECT_EQ(t_.Run([] {
    CheckTimeLimits();
    AdjustTimeLimit(300);  // PgUp: 400 seconds
    // 400 seconds are above the two minutes, so by this check the flag is down again and a later
    // fall can warn anew. Nothing is sent here.
    CheckTimeLimits();
  }),
            kReturned);
  EXPECT_FALSE(Door.TimeWarningShown);
  EXPECT_EQ(Count(t_.Com(1).Sent(), kWarning), 1u);

  EXPECT_EQ(t_.Run([] {
    pc::DelayMs(270000);  // 130 seconds left: no warning yet
    // Stands for a key press and keeps the inactivity limit out of the way, so that the time limit
    // alone decides what happens.
    Door.LastKeyTicks = pc::BiosTicks();
    CheckTimeLimits();
  }),
            kReturned);
  EXPECT_EQ(Count(t_.Com(1).Sent(), kWarning), 1u);

  EXPECT_EQ(t_.Run([] {
    // 281 of the 400 seconds are now used, which leaves 119 and brings the second warning.
    pc::DelayMs(11000);  // 119 seconds left
    CheckTimeLimits();
  }),
            kReturned);
  EXPECT_EQ(Count(t_.Com(1).Sent(), kWarning), 2u);
  EXPECT_TRUE(Door.TimeWarningShown);
}

class NoTimeLeft : public ClockTest, public ::testing::WithParamInterface<int32_t> {};

// Time used up ends the door at the first check without a word and the
// record goes back holding the seconds left, zero or below.
TEST_P(NoTimeLeft, EndsTheDoorSilently) {
  ASSERT_EQ(Start(GetParam()), kReturned);
  EXPECT_EQ(t_.Run(CheckTimeLimits), 0);
  EXPECT_EQ(t_.Com(1).Sent(), "");
  // Still one record long: the record is written over the old one and not appended.
  EXPECT_EQ(doorfix::DoorFileBytes(t_).size(), DoorInfoRecord::kSize);
  // No full second has passed since the start, so the value goes back as it came in.
  EXPECT_EQ(WrittenSecondsLeft(), GetParam());
}

// Zero is already used up. INT32_MIN checks that the lowest value counts as no time left and is
// written back unchanged.
INSTANTIATE_TEST_SUITE_P(Table, NoTimeLeft, ::testing::Values(0, -5, INT32_MIN));

// One long delay jumps over the last two minutes, so the first check finds the time already gone.
// The session end has to be decided before the warning, or the warning would still be sent.
TEST_F(ClockTest, TimeRunningOutDuringTheSessionEndsIt) {
  ASSERT_EQ(Start(130), kReturned);
  EXPECT_EQ(t_.Run([] {
    pc::DelayMs(131000);
    CheckTimeLimits();
  }),
            0);
  EXPECT_EQ(t_.Com(1).Sent(), "");  // the warning was never due at a check
  EXPECT_LE(WrittenSecondsLeft(), 0);
}

TEST_F(ClockTest, InactivityEndsTheDoorAfterThreeHundredSeconds) {
  ASSERT_EQ(Start(3600), kReturned);
  EXPECT_EQ(t_.Run([] {
    // Stops one second short of the limit, so the two runs together fix the end at exactly 300
    // seconds.
    pc::DelayMs(299000);
    CheckTimeLimits();
  }),
            kReturned);
  EXPECT_EQ(InactivityLeft(), 1);
  EXPECT_EQ(t_.Run([] {
    pc::DelayMs(1000);
    CheckTimeLimits();
  }),
            0);
  EXPECT_EQ(t_.Com(1).Sent(), "");
  // The record takes the time used with it: 3600 less the 300 seconds waited.
  EXPECT_EQ(WrittenSecondsLeft(), 3300);
}

TEST_F(ClockTest, AKeyRestartsTheInactivityTime) {
  ASSERT_EQ(Start(3600), kReturned);
  EXPECT_EQ(t_.Run([] {
    pc::DelayMs(200000);
    // 400 seconds pass in all, more than the limit, but just the 200 since this key count.
    Door.LastKeyTicks = pc::BiosTicks();
    pc::DelayMs(200000);
    CheckTimeLimits();
  }),
            kReturned);
  EXPECT_GT(InactivityLeft(), 0);
}

TEST_F(ClockTest, RefreshRedrawsTheTimeAtMostOncePerNineteenTicks) {
  ASSERT_EQ(Start(3600, true), kReturned);
  ASSERT_EQ(t_.Row(1).substr(42, 8), "Left: 60");

  uint32_t base = 0;
  EXPECT_EQ(t_.Run([&base] {
    // 18 ticks are not yet a full second, so the check must leave both the base and the bar alone.
    base = pc::BiosTicks() - 18;
    Door.StatusRefreshTicks = base;
    // Changes what a redraw would show from 60 minutes to 10, so the text in row 1 tells whether
    // the bar was drawn.
    SetSecondsLeft(Door.DoorInfo, 600);
    CheckTimeLimits();
  }),
            kReturned);
  EXPECT_EQ(Door.StatusRefreshTicks, base);
  EXPECT_EQ(t_.Row(1).substr(42, 8), "Left: 60");

  EXPECT_EQ(t_.Run([] {
    // 19 ticks make a full second: the bar is redrawn from the 600 seconds set in the run before,
    // and the current tick becomes the new base.
    Door.StatusRefreshTicks = pc::BiosTicks() - 19;
    CheckTimeLimits();
  }),
            kReturned);
  EXPECT_EQ(Door.StatusRefreshTicks, pc::BiosTicks());
  EXPECT_EQ(t_.Row(1).substr(42, 8), "Left: 10");
}

TEST_F(ClockTest, RefreshWithTheBarHiddenDrawsNothing) {
  ASSERT_EQ(Start(3600, false), kReturned);
  const std::string row1 = t_.Row(1);
  EXPECT_EQ(t_.Run([] {
    Door.StatusRefreshTicks = pc::BiosTicks() - 19;
    CheckTimeLimits();
  }),
            kReturned);
  // The base moves on even with the bar hidden; just the drawing is left out.
  EXPECT_EQ(Door.StatusRefreshTicks, pc::BiosTicks());
  EXPECT_EQ(t_.Row(1), row1);
}

}  // namespace
