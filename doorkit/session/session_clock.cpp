// The session clock: every time of the door is counted in BIOS timer ticks
// from a base, at exactly 18.2 ticks a second.
#include "doorkit/session/session_clock.h"

#include "doorkit/console/colour_codes.h"
#include "doorkit/session/door_records.h"
#include "doorkit/session/door_startup.h"
#include "doorkit/session/door_state.h"
#include "doorkit/session/status_bar.h"
#include "platform/pc/dos_process.h"
#include "platform/pc/machine.h"
#include "platform/pc/timer.h"

namespace {

constexpr int32_t kWarningSeconds = 120;
constexpr int32_t kInactivitySeconds = 300;
constexpr int32_t kRefreshSeconds = 1;

// Differences are taken in 64 bits and brought back to 32 as the door's
// 32-bit arithmetic would, without overflow.
int32_t Wrap32(int64_t value) { return static_cast<int32_t>(value); }

}  // namespace

// The tick count starts again from 0 at midnight; adding a day of ticks when
// it has keeps the elapsed time growing with real time.
int64_t TicksSince(uint32_t base_ticks) {
  const uint32_t now = pc::BiosTicks();
  int64_t d = static_cast<int64_t>(now) - static_cast<int64_t>(base_ticks);
  if (now < base_ticks) d += pc::kTicksPerDay;
  return d;
}

int32_t ElapsedSeconds(uint32_t base_ticks) { return Wrap32(TicksSince(base_ticks) * 10 / 182); }

int32_t TimeLeft() {
  return Wrap32(static_cast<int64_t>(SecondsLeft(Door.DoorInfo)) -
                ElapsedSeconds(Door.SessionStartTicks));
}

int32_t InactivityLeft() { return kInactivitySeconds - ElapsedSeconds(Door.LastKeyTicks); }

int32_t RefreshLeft() { return kRefreshSeconds - ElapsedSeconds(Door.StatusRefreshTicks); }

namespace {

// The ticks after a base at which ElapsedSeconds from it reaches `seconds`.
int64_t TicksToSeconds(int64_t seconds) { return seconds <= 0 ? 0 : (seconds * 182 + 9) / 10; }

void ReleaseUntil(uint32_t base_ticks, int64_t ticks) {
  pc::ReleaseTimeSliceUntil(base_ticks, static_cast<uint32_t>(ticks < 0 ? 0 : ticks));
}

}  // namespace

void ReleaseUntilNextTimeCheck() {
  const uint32_t start = Door.SessionStartTicks;
  const int64_t seconds_left = SecondsLeft(Door.DoorInfo);
  ReleaseUntil(start, TicksToSeconds(seconds_left));
  if (!Door.TimeWarningShown) ReleaseUntil(start, TicksToSeconds(seconds_left - kWarningSeconds));
  ReleaseUntil(Door.LastKeyTicks, TicksToSeconds(kInactivitySeconds));
  if (!DoorFlag(Door.DoorInfo, DoorInfoField::StatusBarOn)) return;
  // The bar shows the minutes left as of its last refresh; they change when
  // the time left falls below a whole minute, and the first refresh from
  // then on shows it.
  int64_t refreshed = static_cast<int64_t>(Door.StatusRefreshTicks) - start;
  if (refreshed < 0) refreshed += pc::kTicksPerDay;
  const int64_t left_then = seconds_left - refreshed * 10 / 182;
  if (left_then <= 0) return;
  const int64_t change = TicksToSeconds(seconds_left - 60 * (left_then / 60) + 1);
  const int64_t next_refresh = refreshed + TicksToSeconds(kRefreshSeconds);
  ReleaseUntil(start, change > next_refresh ? change : next_refresh);
}

// Time used up and inactivity end the door without a word.
void CheckTimeLimits() {
  const int32_t left = TimeLeft();
  if (left <= 0) {
    DoorShutdown();
    pc::Halt(0);
  }
  if (left <= kWarningSeconds && !Door.TimeWarningShown) {
    Door.TimeWarningShown = true;
    WriteCoded("\r\nWarning only 2 minutes left!!!\r\n\n");
  }
  // After the sysop adds time, the warning comes again at the next fall.
  if (left > kWarningSeconds && Door.TimeWarningShown) Door.TimeWarningShown = false;
  if (InactivityLeft() <= 0) {
    DoorShutdown();
    pc::Halt(0);
  }
  if (RefreshLeft() <= 0) {
    if (DoorFlag(Door.DoorInfo, DoorInfoField::StatusBarOn)) DrawStatusBar(BarMode::BarTime);
    Door.StatusRefreshTicks = pc::BiosTicks();
  }
}
