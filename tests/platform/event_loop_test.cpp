// The host's one wait over every binding: a word from a signal handler ends
// it, also when the signal came before the wait began.
#include <gtest/gtest.h>

#include <chrono>

#include "platform/host/event_loop.h"

namespace {

using Clock = std::chrono::steady_clock;

TEST(EventLoop, AWakeFromASignalEndsTheNextWaitAtOnce) {
  host::EnableWakeFromSignals();
  // Without a wake the wait lasts its time.
  auto t0 = Clock::now();
  EXPECT_FALSE(host::PollWaitablesMicros(20000));
  EXPECT_GE(Clock::now() - t0, std::chrono::milliseconds(19));
  // A wake that came before the wait: a long wait ends at once (a generous
  // bound, far below the wait's own 30 seconds).
  host::WakeWaits();
  host::WakeWaits();
  t0 = Clock::now();
  EXPECT_TRUE(host::PollWaitablesMicros(30ULL * 1000000ULL));
  EXPECT_LT(Clock::now() - t0, std::chrono::seconds(10));
  // The wake is used up: the next wait lasts its time again.
  t0 = Clock::now();
  EXPECT_FALSE(host::PollWaitablesMicros(20000));
  EXPECT_GE(Clock::now() - t0, std::chrono::milliseconds(19));
}

}  // namespace
