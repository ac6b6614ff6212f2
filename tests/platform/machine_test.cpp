// Time on the virtual clock: the tick count, waits, idle polls, the date.
#include <gtest/gtest.h>

#include <chrono>

#include "platform/pc/keyboard.h"
#include "platform/pc/machine.h"
#include "platform/pc/speaker.h"
#include "platform/pc/timer.h"
#include "tests/support/test_pc.h"

namespace {

using testpc::TestPc;

constexpr uint32_t kNoonTicks = 786520;  // 43200 s at 1573040 ticks a day

TEST(TickCount, StartsAtTheTicksOfTheStartTime) {
  struct Case {
    const char* start;
    uint32_t ticks;
  } cases[] = {{"2026-01-01T12:00:00", kNoonTicks},
               {"2026-01-01T00:00:00", 0},
               {"2026-01-01T00:00:01", 18},
               {"2026-01-01T23:59:59", 1573021}};
  for (const Case& c : cases) {
    testpc::Options options;
    options.start_time = c.start;
    TestPc pc(options);
    EXPECT_EQ(pc::BiosTicks(), c.ticks) << c.start;
  }
}

TEST(TickCount, AdvancesWithWaitsAndWrapsAtMidnight) {
  testpc::Options options;
  options.start_time = "2026-03-31T23:59:58";
  TestPc pc(options);
  const uint32_t start = pc::BiosTicks();
  pc::DelayMs(1000);
  EXPECT_EQ(pc::ElapsedMicros(), 1000000u);
  EXPECT_EQ(pc::BiosTicks(), start + 18);
  pc::DelayMs(2000);  // 00:00:01 of the next day
  EXPECT_EQ(pc::BiosTicks(), 18u);
  const pc::CivilTime t = pc::LocalTime();
  EXPECT_EQ(t.month, 4);
  EXPECT_EQ(t.day, 1);
  EXPECT_EQ(t.hour, 0);
  EXPECT_EQ(t.second, 1);
  EXPECT_EQ(t.weekday, 3);  // 1 April 2026 is a Wednesday
}

TEST(TickCount, ADayIsAllItsTicks) {
  testpc::Options options;
  options.start_time = "2026-01-01T00:00:00";
  TestPc pc(options);
  pc::DelayMs(86400 * 1000 - 1);
  EXPECT_EQ(pc::BiosTicks(), pc::kTicksPerDay - 1);
  pc::DelayMs(1);
  EXPECT_EQ(pc::BiosTicks(), 0u);
  EXPECT_EQ(pc::LocalTime().weekday, 5);  // Friday after the Thursday
}

TEST(IdlePoll, AFruitlessPollLetsOneTickPass) {
  TestPc pc;
  pc::IdlePoll();  // right after the start: nothing waited for yet
  EXPECT_EQ(pc::ElapsedMicros(), 0u);
  for (uint32_t n = 1; n <= 5; ++n) {
    pc::IdlePoll();
    EXPECT_EQ(pc::BiosTicks(), kNoonTicks + n);
  }
  pc::DelayMs(10);  // a wait: the next poll lets no time pass
  const uint64_t after_wait = pc::ElapsedMicros();
  pc::IdlePoll();
  EXPECT_EQ(pc::ElapsedMicros(), after_wait);
}

TEST(IdlePoll, ABusyKeyboardLoopEndsOnItsTimeOut) {
  TestPc pc;
  const uint32_t start = pc::BiosTicks();
  int polls = 0;
  while (pc::BiosTicks() - start < 182 && !pc::KeyPressed()) ++polls;
  EXPECT_EQ(pc::BiosTicks() - start, 182u);
  EXPECT_EQ(polls, 183);  // one tick per fruitless poll, after the first
}

TEST(IdlePoll, ALoopOverTheTickCountAloneEnds) {
  TestPc pc;
  const uint32_t start = pc::BiosTicks();
  while (pc::BiosTicks() - start < 3) {
  }
  EXPECT_EQ(pc::BiosTicks() - start, 3u);
}

TEST(IdlePoll, PollingStopsAtAScriptedEventBeforeTheTick) {
  testpc::Options options;
  options.keys_script = "<wait:0.01>k";
  TestPc pc(options);
  while (!pc::KeyPressed()) {
  }
  EXPECT_EQ(pc::ElapsedMicros(), 10000u);
}

TEST(VirtualClock, RunsAreDeterministic) {
  auto run = [] {
    testpc::Options options;
    options.keys_script = "a<wait:1.5>b<wait:7>c";
    TestPc pc(options);
    std::vector<uint64_t> seen;
    for (int i = 0; i < 3; ++i) {
      while (!pc::KeyPressed()) {
      }
      pc::ReadKey();
      pc::Sound(440);
      pc::DelayMs(123);
      pc::NoSound();
      seen.push_back(pc::BiosTicks());
      seen.push_back(pc::ElapsedMicros());
    }
    return std::make_pair(seen, pc.Trace());
  };
  const auto first = run();
  EXPECT_EQ(first, run());
  EXPECT_EQ(first.second.front(), "0.000 tone 440");
  EXPECT_EQ(first.second.back(), "8.623 silence");
}

TEST(VirtualClock, LongWaitsTakeNoRealTime) {
  TestPc pc;
  const auto begin = std::chrono::steady_clock::now();
  pc::DelayMs(300 * 1000);
  const uint32_t start = pc::BiosTicks();
  while (pc::BiosTicks() - start < 5462) pc::KeyPressed();  // 300 s more of polling
  EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(5));
  EXPECT_EQ(pc::BiosTicks() - start, 5462u);
  EXPECT_GT(pc::ElapsedMicros(), 599u * 1000000u);
}

TEST(Speaker, TonesAndSilenceAreTraced) {
  TestPc pc;
  pc::Sound(100);
  pc::DelayMs(250);
  pc::NoSound();
  EXPECT_EQ(pc.Trace(), (std::vector<std::string>{"0.000 tone 100", "0.250 silence"}));
}

}  // namespace

namespace {

// An end asked for from outside (a signal) comes at the next pump, as an
// ordinary end with that exit code; a second request while one is pending
// tells the asker so (the host then stops waiting for the orderly end).
TEST(RequestedEnd, ComesAtTheNextPumpWithItsCode) {
  testpc::TestPc pc;
  bool went_on = false;
  bool first_again = true, second_again = false;
  int code = pc.Run([&] {
    first_again = pc::RequestEnd(143);
    second_again = pc::RequestEnd(143);
    pc::Pump();
    went_on = true;
  });
  EXPECT_EQ(code, 143);
  EXPECT_FALSE(went_on);
  EXPECT_FALSE(first_again);
  EXPECT_TRUE(second_again);
  ASSERT_FALSE(pc.Trace().empty());
  EXPECT_EQ(pc.Trace().back(), "0.000 exit 143");
}

}  // namespace
