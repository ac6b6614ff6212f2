// The interrupt flag, the vector table and the dispatch of hardware
// requests at the instruction boundaries the emulation sees.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>
#include "platform/pc/interrupts.h"
#include "platform/pc/io_ports.h"
#include "platform/pc/keyboard.h"
#include "platform/pc/machine.h"
#include "platform/pc/pic.h"
#include "platform/pc/timer.h"
#include "tests/support/test_pc.h"

namespace {

using testpc::TestPc;

// Passed with each change of a request line to say who drives it. Tests that need a second device
// use kSource + 1.
constexpr unsigned kSource = 20;

// What the handlers saw.
struct Seen {
  // Names in the order of the calls. A test may add marks of its own, so the indexes match those
  // of enabled_inside only as long as it doesn't.
  std::vector<std::string> calls;
  // The interrupt flag as each recorded handler found it, one entry per Record call.
  std::vector<bool> enabled_inside;
  std::function<void()> inside;  // more work a handler does
};
Seen seen;

// Called first by the handlers, before their end of interrupt, so the flag is read and the extra
// work is done while the level is still in service.
void Record(const std::string& name) {
  seen.calls.push_back(name);
  seen.enabled_inside.push_back(pc::InterruptsEnabled());
  if (seen.inside) {
    auto inside = seen.inside;
    // Cleared before the work runs, so a second handler that starts during or after it doesn't do
    // the same work again.
    seen.inside = nullptr;
    inside();
  }
}

// Serves vector 0x0C, which is 0x08 plus the request number 4. Writing 0x20 to port 0x20 is the
// end of interrupt; without it the controller holds back further requests of this level.
void Irq4Handler() {
  Record("irq4");
  pc::PortOut(0x20, 0x20);
}

void Irq3Handler() {
  Record("irq3");
  pc::PortOut(0x20, 0x20);
}

// Clears one mask bit and keeps the others. Requests 8 to 15 belong to the second controller,
// which reports through input 2 of the first, so that bit must be opened too. For request 10 this
// clears bit 2 at port 0xA1 and then bit 2 at 0x21.
void Unmask(int irq) {
  const uint16_t port = irq >= 8 ? 0xA1 : 0x21;
  pc::PortOut(port, static_cast<uint8_t>(pc::PortIn(port) & ~(1u << (irq & 7))));
  if (irq >= 8) pc::PortOut(0x21, static_cast<uint8_t>(pc::PortIn(0x21) & ~0x04));
}

// Command 0x0B makes the next read give the in-service register. 0x0A then puts back the request
// register, so later reads find the usual one.
uint8_t ReadIsr(uint16_t command_port) {
  pc::PortOut(command_port, 0x0B);
  const uint8_t isr = pc::PortIn(command_port);
  pc::PortOut(command_port, 0x0A);
  return isr;
}

class Interrupts : public ::testing::Test {
 protected:
  // The record is global and would otherwise carry calls over from the test before.
  Interrupts() { seen = Seen{}; }
  TestPc pc;
};

TEST_F(Interrupts, VectorTableHoldsProceduresOrTheBiosDefault) {
  for (int v = 0; v < 256; ++v) EXPECT_EQ(pc::GetIntVec(static_cast<uint8_t>(v)), pc::kBiosDefault);
  pc::SetIntVec(0x0C, Irq4Handler);
  EXPECT_EQ(pc::GetIntVec(0x0C), Irq4Handler);
  EXPECT_EQ(pc::GetIntVec(0x0B), pc::kBiosDefault);
  pc::SetIntVec(0x0C, pc::kBiosDefault);
  EXPECT_EQ(pc::GetIntVec(0x0C), pc::kBiosDefault);
}

TEST_F(Interrupts, FlagIsSetAtStartAndSavedAndRestored) {
  EXPECT_TRUE(pc::InterruptsEnabled());
  const uint16_t outer = pc::SaveFlagsAndDisable();
  EXPECT_EQ(outer, pc::kInterruptFlag);
  EXPECT_FALSE(pc::InterruptsEnabled());
  const uint16_t inner = pc::SaveFlagsAndDisable();
  EXPECT_EQ(inner & pc::kInterruptFlag, 0);
  // The inner save saw the flag already clear, so restoring it must not enable interrupts. Only
  // the outer restore does, which lets protected sections nest.
  pc::RestoreFlags(inner);
  EXPECT_FALSE(pc::InterruptsEnabled());
  pc::RestoreFlags(outer);
  EXPECT_TRUE(pc::InterruptsEnabled());
  pc::DisableInterrupts();
  EXPECT_FALSE(pc::InterruptsEnabled());
  pc::EnableInterrupts();
  EXPECT_TRUE(pc::InterruptsEnabled());
}

// The request stays pending over every boundary passed while the flag is clear, and is served once
// when the flag comes back.
TEST_F(Interrupts, RequestWaitsForTheFlagAndRunsWithInterruptsDisabled) {
  pc::SetIntVec(0x0C, Irq4Handler);
  Unmask(4);
  const uint16_t flags = pc::SaveFlagsAndDisable();
  pc::SetIrqLine(4, kSource, true);
  pc::PortIn(0x80);  // a boundary, but interrupts are disabled
  pc::BiosTicks();
  EXPECT_TRUE(seen.calls.empty());
  pc::RestoreFlags(flags);  // the boundary of POPF
  ASSERT_EQ(seen.calls, std::vector<std::string>{"irq4"});
  EXPECT_FALSE(seen.enabled_inside[0]);
  EXPECT_TRUE(pc::InterruptsEnabled());
  pc::PortIn(0x80);
  EXPECT_EQ(seen.calls.size(), 1u);  // served once
}

// Each boundary the door reaches serves a pending request.
TEST_F(Interrupts, EveryVisibleBoundaryDispatches) {
  const std::vector<std::pair<std::string, std::function<void()>>> boundaries = {
      {"port in", [] { pc::PortIn(0x80); }},
      {"port out", [] { pc::PortOut(0x80, 0); }},
      {"enable", [] { pc::DisableInterrupts(); pc::EnableInterrupts(); }},
      {"restore flags", [] { pc::RestoreFlags(pc::SaveFlagsAndDisable()); }},
      {"tick read", [] { pc::BiosTicks(); }},
      {"keyboard poll", [] { pc::KeyPressed(); }},
      {"wait", [] { pc::DelayMs(1); }},
  };
  pc::SetIntVec(0x0C, Irq4Handler);
  Unmask(4);
  for (const auto& [name, boundary] : boundaries) {
    seen.calls.clear();
    // The line is still high from the round before. It has to fall first, because only a rising
    // edge makes a new request.
    pc::SetIrqLine(4, kSource, false);
    pc::SetIrqLine(4, kSource, true);
    boundary();
    EXPECT_EQ(seen.calls, std::vector<std::string>{"irq4"}) << name;
  }
}

TEST_F(Interrupts, HandlerIsNeverInterruptedByAnotherRequest) {
  pc::SetIntVec(0x0C, Irq4Handler);
  pc::SetIntVec(0x0B, Irq3Handler);
  Unmask(4);
  Unmask(3);
  // Inside the IRQ 4 handler a higher request comes; the handler's own port
  // accesses and pumps must not start it.
  seen.inside = [] {
    pc::SetIrqLine(3, kSource + 1, true);
    pc::PortIn(0x80);
    pc::Pump();
    pc::BiosTicks();
    seen.calls.push_back("irq4 done");
  };
  pc::SetIrqLine(4, kSource, true);
  pc::PortIn(0x80);
  EXPECT_EQ(seen.calls, (std::vector<std::string>{"irq4", "irq4 done", "irq3"}));
  // Entry 1 belongs to the request 3 handler, since "irq4 done" is written without a flag.
  EXPECT_FALSE(seen.enabled_inside[1]);
  EXPECT_TRUE(pc::InterruptsEnabled());
}

// A vector nobody has set must still acknowledge, or its level would stay blocked. Request 10 came
// through both controllers, so both in-service registers have to be zero afterwards.
TEST_F(Interrupts, BiosDefaultHandlerAcknowledgesTheControllers) {
  Unmask(4);
  Unmask(10);
  pc::SetIrqLine(4, kSource, true);
  pc::PortIn(0x80);
  EXPECT_EQ(ReadIsr(0x20), 0);
  EXPECT_FALSE(pc::InterruptRequested());
  pc::SetIrqLine(10, kSource + 1, true);
  pc::PortIn(0x80);
  EXPECT_EQ(ReadIsr(0xA0), 0);
  EXPECT_EQ(ReadIsr(0x20), 0);
  // Served and acknowledged: a new edge is served again.
  pc::SetIrqLine(10, kSource + 1, false);
  pc::SetIrqLine(10, kSource + 1, true);
  // With interrupts disabled the new request can be seen waiting before the enable serves it.
  pc::DisableInterrupts();
  EXPECT_TRUE(pc::InterruptRequested());
  pc::EnableInterrupts();
  EXPECT_FALSE(pc::InterruptRequested());
}

TEST_F(Interrupts, HandlerThatLeavesItsLevelInServiceBlocksItUntilEoi) {
  // A static needs no capture, so the lambda can still be stored as a plain procedure in the
  // vector table.
  static int calls = 0;
  calls = 0;
  pc::SetIntVec(0x0C, [] { ++calls; });  // forgets the EOI
  Unmask(4);
  pc::SetIrqLine(4, kSource, true);
  pc::PortIn(0x80);
  pc::SetIrqLine(4, kSource, false);
  pc::SetIrqLine(4, kSource, true);
  pc::PortIn(0x80);
  EXPECT_EQ(calls, 1);
  // The port write is a boundary itself. With the flag clear it only acknowledges, and the waiting
  // second request is served at the enable.
  pc::DisableInterrupts();
  pc::PortOut(0x20, 0x20);
  pc::EnableInterrupts();
  EXPECT_EQ(calls, 2);
}

}  // namespace
