// The real clock: the host's monotonic time and local date and time.
#include <time.h>
#include <algorithm>
#include "platform/host/event_loop.h"
#include "platform/host/host_clocks.h"

namespace host {

uint64_t MonotonicMicros() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000000ULL + static_cast<uint64_t>(ts.tv_nsec) / 1000;
}

namespace {

// How long a wait lasts at most while a binding has to be looked at
// without a descriptor to wait on: one timer tick.
constexpr uint64_t kLookMicros = 54925;

class RealClock : public pc::HostClock {
 public:
  RealClock() : start_(MonotonicMicros()) { clock_gettime(CLOCK_REALTIME, &wall_start_); }

  uint64_t Now() override { return MonotonicMicros() - start_; }

  void Idle(uint64_t until) override {
    const uint64_t now = Now();
    const uint64_t next = NextScriptedEvent();
    if (next > now && next < until) until = next;
    if (until <= now) {
      PollWaitablesMicros(0);
      return;
    }
    uint64_t wait = until - now;
    if (wait > kLookMicros && AnyNeedsLooking()) wait = kLookMicros;
    PollWaitablesMicros(wait);
  }

  bool RestsPastTicks() const override { return true; }

  pc::CivilTime LocalTimeAt(uint64_t micros) override {
    const uint64_t wall_micros = static_cast<uint64_t>(wall_start_.tv_nsec) / 1000 + micros;
    const time_t seconds = wall_start_.tv_sec + static_cast<time_t>(wall_micros / 1000000);
    tm local;
    localtime_r(&seconds, &local);
    pc::CivilTime t;
    t.year = local.tm_year + 1900;
    t.month = local.tm_mon + 1;
    t.day = local.tm_mday;
    t.hour = local.tm_hour;
    t.minute = local.tm_min;
    t.second = std::min(local.tm_sec, 59);  // a leap second shows as :59
    t.hundredths = static_cast<int>(wall_micros % 1000000 / 10000);
    t.weekday = local.tm_wday;
    return t;
  }

 private:
  uint64_t start_;
  timespec wall_start_;
};

}  // namespace

std::unique_ptr<pc::HostClock> MakeRealClock() { return std::make_unique<RealClock>(); }

}  // namespace host
