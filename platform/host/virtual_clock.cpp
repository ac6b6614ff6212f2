// The virtual clock: time moves only while the program waits, so a run is
// the same every time and a long wait takes no real time.
#include "platform/host/civil_time.h"
#include "platform/host/event_loop.h"
#include "platform/host/host_clocks.h"

namespace host {
namespace {

class VirtualClock : public pc::HostClock {
 public:
  explicit VirtualClock(const pc::CivilTime& start) : start_(start) {}

  uint64_t Now() override { return now_; }

  void Idle(uint64_t until) override {
    // A scripted event that is already due (its receiver had no room) does
    // not hold time back: the program is waiting for something else.
    const uint64_t next = NextScriptedEvent();
    if (next > now_ && next < until) until = next;
    if (until > now_ && until != pc::kNever) now_ = until;
    PollWaitables(0);
  }

  pc::CivilTime LocalTimeAt(uint64_t micros) override { return AddMicros(start_, micros); }

 private:
  pc::CivilTime start_;
  uint64_t now_ = 0;
};

}  // namespace

std::unique_ptr<pc::HostClock> MakeVirtualClock(const pc::CivilTime& start) {
  return std::make_unique<VirtualClock>(start);
}

}  // namespace host
