// A whole door session on a test PC for the input tests: the door started as
// its main block starts it, the caller on COM1 through the resident FOSSIL
// driver, local keys from a script, caller bytes at once or at given times,
// and the door file read back after the door has ended.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "doorkit/console/key_input.h"
#include "doorkit/session/door_records.h"
#include "doorkit/session/door_state.h"
#include "platform/pc/machine.h"
#include "platform/pc/timer.h"
#include "tests/doorkit/caller_fixture.h"
#include "tests/support/door_fixture.h"
#include "tests/support/test_pc.h"

namespace inputtest {

using callertest::kEsc;
using callertest::kReturned;

constexpr int kCallerCom = 1;  // the port of the standard test node
// What the caller receives for one BS SP BS written to both screens: each
// backspace goes out as BS SP BS.
const std::string kRubOutSent = "\b \b \b \b";
const char* const kCapturePath = "BBS/CAP/KVCAP7.CAP";

struct DoorSetup {
  bool local = false;
  bool status_bar = false;
  bool capture = false;
  bool page_pending = false;
  const char* graphics = "ANS";
  const char* user_name = "John Caller";
  int32_t seconds_left = 3600;
  int door_file_records = 1;
  // The capture file's contents before the door starts, when it exists then.
  std::optional<std::string> capture_file;
  std::vector<std::pair<int, std::string>> macros;  // macro number, text
  bool resting_clock = false;  // idle polls rest until the door's next deadline
};

// Caller bytes and a hang-up due at given emulated times, handed to the
// link by a pump hook as time passes.
struct TimedCaller {
  struct Item {
    uint64_t at;
    std::string bytes;
    bool hangup;
  };
  testpc::MemoryLink* link = nullptr;
  std::vector<Item> items;  // in time order
};

inline TimedCaller& Timed() {
  static TimedCaller timed;
  return timed;
}

inline void DeliverTimedCaller() {
  TimedCaller& t = Timed();
  if (t.link == nullptr) return;
  const uint64_t now = pc::ElapsedMicros();
  while (!t.items.empty() && t.items.front().at <= now) {
    if (t.items.front().hangup) {
      t.link->SetCarrier(false);
    } else {
      t.link->Feed(t.items.front().bytes);
    }
    t.items.erase(t.items.begin());
  }
}

class InputTest : public callertest::CallerTest {
 protected:
  InputTest() : CallerTest(kCallerCom) {}
  ~InputTest() override { Timed() = TimedCaller(); }

  void Start(const DoorSetup& setup = {}) {
    Timed() = TimedCaller();
    pc_.reset();  // one PC at a time: the machine is global
    testpc::Options options = doorfix::DoorOptions();
    options.rests_past_ticks = setup.resting_clock;
    pc_ = std::make_unique<testpc::TestPc>(options);
    config_ = doorfix::MakeNodeConfig();
    for (const auto& [n, text] : setup.macros) {
      doorfix::PutText(config_.bytes,
                       NodeConfigField::SysopMacros + NodeConfigField::SysopMacroStride * (n - 1),
                       text);
    }
    door_ = doorfix::MakeDoorInfo();
    SetDoorFlag(door_, DoorInfoField::LocalSession, setup.local);
    SetDoorFlag(door_, DoorInfoField::StatusBarOn, setup.status_bar);
    SetDoorFlag(door_, DoorInfoField::CaptureOn, setup.capture);
    SetDoorFlag(door_, DoorInfoField::PagePending, setup.page_pending);
    doorfix::PutText(door_.bytes, DoorInfoField::Graphics, setup.graphics);
    doorfix::PutText(door_.bytes, DoorInfoField::UserName, setup.user_name);
    SetSecondsLeft(door_, setup.seconds_left);
    doorfix::WriteConfig(*pc_, config_);
    doorfix::WriteDoorFile(*pc_, door_, 7, doorfix::kDoorDir, setup.door_file_records);
    doorfix::MakeDirectory(*pc_, doorfix::kCaptureDir);
    if (setup.capture_file) pc_->WriteFile(kCapturePath, *setup.capture_file);
    InDoor([] {
      doorfix::StartDoor();
      pc::AddPumpHook(DeliverTimedCaller);
    });
    Timed().link = &pc_->Com(kCallerCom);
    ClearSent();
  }

  uint8_t Key() {
    uint8_t key = 0xEE;
    InDoor([&] { key = GetKey(); });
    return key;
  }

  // The caller's bytes, there at once; or due `seconds` from now.
  void Caller(const std::string& bytes) { pc_->Com(kCallerCom).Feed(bytes); }
  void CallerAfter(double seconds, const std::string& bytes) { Schedule(seconds, bytes, false); }
  void HangUpAfter(double seconds) { Schedule(seconds, "", true); }
  void Local(const std::string& script) { pc_->TypeKeys(script); }

  uint64_t Now() {
    uint64_t now = 0;
    InDoor([&] { now = pc::ElapsedMicros(); });
    return now;
  }
  void Wait(uint32_t ms) {
    InDoor([ms] { pc::DelayMs(ms); });
  }

  std::string DoorFile() { return doorfix::DoorFileBytes(*pc_); }
  DoorInfoRecord WrittenRecord() { return doorfix::DoorInfoAt(DoorFile()); }

  // The cursor-key flags that are set, one letter each.
  static std::string CursorFlags() {
    std::string s;
    if (Door.KeyUp) s += 'U';
    if (Door.KeyDown) s += 'D';
    if (Door.KeyLeft) s += 'L';
    if (Door.KeyRight) s += 'R';
    if (Door.KeyHome) s += 'H';
    if (Door.KeyEnd) s += 'E';
    return s;
  }

  NodeConfigRecord config_;
  DoorInfoRecord door_;

 private:
  void Schedule(double seconds, const std::string& bytes, bool hangup) {
    const uint64_t at = Now() + static_cast<uint64_t>(seconds * 1e6);
    Timed().items.push_back({at, bytes, hangup});
  }
};

// The last n bytes of s (all of it when shorter).
inline std::string Tail(const std::string& s, size_t n) {
  return s.size() >= n ? s.substr(s.size() - n) : s;
}

}  // namespace inputtest
