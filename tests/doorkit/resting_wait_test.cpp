// A door waiting at a prompt on a clock that lets its polls rest (the real
// clock): it tells the PC when its time limits and status bar next need it,
// and the PC lets it rest until then. The door then wakes a handful of times
// instead of at every tick, and still does everything on time: the status
// bar's minutes change, the two-minute warning comes, the time limit and
// the inactivity limit end the session, each within the time the door's
// tick-by-tick polling took.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "doorkit/console/key_input.h"
#include "doorkit/session/door_state.h"
#include "tests/doorkit/input_fixture.h"

namespace {

using inputtest::DoorSetup;
using inputtest::InputTest;
using inputtest::kReturned;

constexpr double kTick = 1.0 / 18.2065;

// The door counts 18.2 ticks a second; the emulated PC's tick comes 18.2065
// times a second. The moment the door's count of `seconds` is reached:
double DoorSeconds(int seconds) { return ((seconds * 182 + 9) / 10) * kTick; }

// The time of the next caller byte the fixture will deliver, so that the
// door's rest ends for it as it would for input on a real line.
uint64_t NextCallerByte() {
  const auto& items = inputtest::Timed().items;
  return items.empty() ? pc::kNever : items.front().at;
}

struct Seen {
  double at;  // emulated seconds since the door started
  std::string bar;
  size_t sent;
};

// When the first look that `holds` was taken, or -1.
template <class Holds>
double FirstAt(const std::vector<Seen>& seen, Holds holds) {
  for (const Seen& s : seen)
    if (holds(s)) return s.at;
  return -1;
}

class RestingWaitTest : public InputTest {
 protected:
  // GetKey over and over (the door at its prompt) until the session ends or
  // `seconds` have passed; what the status bar's time showed after each.
  int WaitAtPrompt(double seconds, std::vector<Seen>* seen) {
    const uint64_t start = Now();
    return Run([&] {
      for (;;) {
        GetKey();
        const double at = static_cast<double>(pc::ElapsedMicros() - start) / 1e6;
        seen->push_back({at, pc_->Row(1).substr(42, 10), pc_->Com(inputtest::kCallerCom).Sent().size()});
        if (at >= seconds) return;
      }
    });
  }
  static double Ended(const testpc::TestPc& pc) {
    const std::string last = pc.Trace().back();
    EXPECT_NE(last.find(" exit 0"), std::string::npos) << last;
    return std::stod(last);
  }
  // The session ended when the door's count of `seconds` after `started`
  // was reached (the trace has three decimals), before the next tick.
  void ExpectEndedAfter(double started, int seconds) {
    const double ended = Ended(*pc_) - started;
    EXPECT_GE(ended, DoorSeconds(seconds) - 0.001);
    EXPECT_LT(ended, DoorSeconds(seconds) + kTick);
  }
};

TEST_F(RestingWaitTest, TheStatusBarTheWarningAndTheTimeLimitComeOnTime) {
  DoorSetup setup;
  setup.resting_clock = true;
  setup.status_bar = true;
  setup.seconds_left = 130;
  Start(setup);
  const double started = static_cast<double>(Now()) / 1e6;
  std::vector<Seen> seen;
  EXPECT_EQ(WaitAtPrompt(1000, &seen), 0) << "the time limit ends the session";
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.front().bar, "Left: 2   ");
  // The minutes left fall from 2 to 1 once less than 120 seconds are left
  // (10 seconds in), shown at the first refresh from then on.
  const double shown_one = FirstAt(seen, [](const Seen& s) { return s.bar == "Left: 1   "; });
  EXPECT_GE(shown_one, DoorSeconds(10));
  EXPECT_LT(shown_one, DoorSeconds(11) + kTick);
  // The warning is sent at 10 seconds, the only output while waiting.
  const double warned = FirstAt(seen, [](const Seen& s) { return s.sent > 0; });
  EXPECT_GE(warned, DoorSeconds(10));
  EXPECT_LT(warned, DoorSeconds(10) + kTick);
  EXPECT_NE(Sent().find("Warning only 2 minutes left!!!"), std::string::npos);
  ExpectEndedAfter(started, 130);
  // Tick by tick the door would have polled 130 * 18.2 times.
  EXPECT_LT(seen.size(), 20u) << "the door woke at every tick";
}

// The inactivity limit ends a session the door rests through, on time,
// whatever else is due meanwhile.
struct InactivityCase {
  const char* name;
  bool status_bar;
  int32_t seconds_left;
  size_t most_wakes;  // tick by tick the door would have polled 300 * 18.2 times
};

class RestingInactivityTest : public RestingWaitTest,
                              public ::testing::WithParamInterface<InactivityCase> {};

TEST_P(RestingInactivityTest, EndsTheSessionOnTime) {
  DoorSetup setup;
  setup.resting_clock = true;
  setup.status_bar = GetParam().status_bar;
  setup.seconds_left = GetParam().seconds_left;
  Start(setup);
  const double started = static_cast<double>(Now()) / 1e6;
  std::vector<Seen> seen;
  EXPECT_EQ(WaitAtPrompt(1000, &seen), 0) << "the inactivity limit ends the session";
  ExpectEndedAfter(started, 300);
  EXPECT_LT(seen.size(), GetParam().most_wakes) << "the door woke at every tick";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RestingInactivityTest,
    ::testing::Values(
        // Nothing else due: the door wakes only for the limit.
        InactivityCase{"no_status_bar", false, 3600, 10},
        // A time limit more than half a day away is still a deadline in the
        // future, not one that has passed; the bar's minutes change five
        // times in those five minutes.
        InactivityCase{"long_time_limit", true, 20 * 3600, 20}),
    [](const auto& info) { return std::string(info.param.name); });

// A key restarts the inactivity limit: the door's next rest is counted
// from it.
TEST_F(RestingWaitTest, AKeyMovesTheInactivityDeadline) {
  DoorSetup setup;
  setup.resting_clock = true;
  Start(setup);
  const double started = static_cast<double>(Now()) / 1e6;
  InDoor([] { pc::AddDueHook(&NextCallerByte); });
  CallerAfter(200, "x");
  std::vector<Seen> seen;
  EXPECT_EQ(WaitAtPrompt(1000, &seen), 0);
  bool woke_for_key = false;
  for (const Seen& s : seen) woke_for_key = woke_for_key || (s.at >= 200.0 && s.at < 200.0 + kTick);
  EXPECT_TRUE(woke_for_key) << "the door is woken by the key when it comes";
  const double ended = Ended(*pc_) - started;
  EXPECT_GE(ended, 200.0 + DoorSeconds(300) - kTick);
  EXPECT_LT(ended, 200.0 + DoorSeconds(300) + kTick);
}

}  // namespace
