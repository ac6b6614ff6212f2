// What every console and input fixture shares: a test PC with the caller on
// one COM port through the resident FOSSIL driver, door code run inside it,
// and the bytes the caller has received.
#pragma once
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "platform/pc/fossil_driver.h"
#include "platform/pc/machine.h"
#include "platform/pc/registers.h"
#include "tests/support/test_pc.h"

namespace callertest {

constexpr int kReturned = -1;  // TestPc::Run: the program did not end
const std::string kEsc = "\x1b";

class CallerTest : public ::testing::Test {
 protected:
  explicit CallerTest(int caller_com) : caller_com_(caller_com) {}

  int Run(const std::function<void()>& fn) { return pc_->Run(fn); }
  // Door code that must not end the program.
  void InDoor(const std::function<void()>& fn) { ASSERT_EQ(Run(fn), kReturned) << "the door ended"; }

  // Everything the caller has received so far.
  std::string Sent() {
    const int com = caller_com_;
    InDoor([com] {
      pc::Registers r;
      r.set_ah(0x08);  // flush output: the driver hands on all it holds
      r.dx = static_cast<uint16_t>(com - 1);
      pc::Int14(r);
      pc::Pump();
    });
    return pc_->Com(caller_com_).Sent();
  }
  void ClearSent() {
    Sent();
    pc_->Com(caller_com_).ClearSent();
  }

  std::unique_ptr<testpc::TestPc> pc_;

 private:
  const int caller_com_;
};

}  // namespace callertest
