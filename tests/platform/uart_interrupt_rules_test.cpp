// The interrupt rules of the PC16550D and Intel 8259A datasheets as the
// UART models and the interrupt controller keep them together, on the
// virtual clock: a request whose cause is cleared before the processor
// takes it, and the modem control outputs in loop-back.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>
#include "platform/pc/dos_process.h"
#include "platform/pc/interrupts.h"
#include "platform/pc/timer.h"
#include "tests/platform/uart_chip_fixture.h"

namespace {

using namespace uarttest;

const char* const kChips[] = {"16550a", "16550", "16450", "8250b"};

// What the IRQ 4 handler saw: when it ran, and what IIR said.
struct HandlerRuns {
  std::vector<uint64_t> at_us;
  std::vector<uint8_t> iir;
};
HandlerRuns runs;

// A handler that takes one cause per run (the test's own, not a driver's
// loop) and acknowledges the controller.
void Irq4Handler() {
  runs.at_us.push_back(pc::ElapsedMicros());
  runs.iir.push_back(pc::PortIn(0x3FA));
  pc::PortOut(0x20, 0x20);
}

void OpenIrq4(Uart& u) {
  runs = HandlerRuns{};
  pc::SetIntVec(0x0C, Irq4Handler);
  pc::PortOut(0x21, static_cast<uint8_t>(pc::PortIn(0x21) & ~0x10));
  u.Out(MCR, 0x0B);  // DTR, RTS, OUT2
}

struct ClearedCase {
  const char* what;
  bool paced;
  std::function<void(Uart&)> raise;  // makes the interrupt pending
  std::function<void(Uart&)> clear;  // takes it away again
};

// 8259A, edge-triggered: the request is the edge latch AND the IR level, so
// a UART whose interrupt is cleared (IIR read for the transmitter, the
// status or data read that answers the cause, IER cleared, OUT2 dropped)
// before the processor takes it leaves no request and runs no handler. The
// same interrupt left standing runs the handler once, on every chip.
TEST(UartInterruptRules, InterruptClearedBeforeItIsTakenRunsNoHandler) {
  const std::vector<ClearedCase> cases = {
      {"transmitter empty, IIR read", false, [](Uart& u) { u.Out(IER, 0x02); },
       [](Uart& u) { EXPECT_EQ(u.In(IIR) & 0x0F, 0x02); }},
      {"received data, RBR read", false,
       [](Uart& u) {
         u.Out(IER, 0x01);
         u.link().Feed("a");
         u.In(SCR);
       },
       [](Uart& u) { EXPECT_EQ(u.In(RBR), 'a'); }},
      {"line status, LSR read", true,
       [](Uart& u) {
         u.Out(IER, 0x04);
         u.link().Feed("ab");  // the second overruns the first
         pc::DelayMs(5);
       },
       [](Uart& u) { EXPECT_EQ(u.In(LSR) & 0x02, 0x02); }},
      {"modem status, MSR read", false,
       [](Uart& u) {
         u.Out(IER, 0x08);
         u.link().SetCarrier(false);
         u.In(SCR);
       },
       [](Uart& u) { EXPECT_EQ(u.In(MSR) & 0x08, 0x08); }},
      {"IER cleared", false,
       [](Uart& u) {
         u.Out(IER, 0x01);
         u.link().Feed("a");
         u.In(SCR);
       },
       [](Uart& u) { u.Out(IER, 0x00); }},
      {"OUT2 dropped", false,
       [](Uart& u) {
         u.Out(IER, 0x01);
         u.link().Feed("a");
         u.In(SCR);
       },
       [](Uart& u) { u.Out(MCR, 0x03); }},
  };
  for (const char* type : kChips) {
    for (const ClearedCase& c : cases) {
      for (bool cleared : {true, false}) {
        SCOPED_TRACE(std::string(type) + ", " + c.what + (cleared ? "" : ", left standing"));
        Uart u(type, c.paced);  // interrupts disabled
        OpenIrq4(u);
        c.raise(u);
        ASSERT_TRUE(u.Irq4Requested());
        if (cleared) {
          c.clear(u);
          EXPECT_FALSE(u.Irq4Requested());  // IRR dropped with the line
        }
        pc::EnableInterrupts();
        pc::PortIn(0x80);
        pc::DelayMs(1);
        EXPECT_EQ(runs.at_us.size(), cleared ? 0u : 1u);
      }
    }
  }
}

// PC16550D, loop-back: the modem control outputs are forced inactive on the
// line (the link sees DTR and RTS drop) while inside they drive the modem
// status inputs; when loop-back ends DTR and RTS come back as MCR holds them.
TEST(UartInterruptRules, LoopBackTakesTheModemControlOutputsOffTheLink) {
  struct Step {
    uint8_t mcr;
    bool link_dtr, link_rts;
    uint8_t msr_lines;  // MSR bits 4-7 afterwards
  };
  static constexpr Step kSteps[] = {
      {0x13, false, false, 0x30},  // loop-back: CTS and DSR from RTS and DTR inside
      {0x1F, false, false, 0xF0},  // every output on inside, still nothing outside
      {0x03, true, true, 0xB0},    // back: the link's own lines again
      {0x11, false, false, 0x20},
      {0x01, true, false, 0xB0},   // DTR back alone, as the register holds it
      {0x12, false, false, 0x10},
      {0x10, false, false, 0x00},
      {0x00, false, false, 0xB0},
  };
  for (const char* type : kChips) {
    SCOPED_TRACE(type);
    Uart u(type);
    for (const Step& step : kSteps) {
      SCOPED_TRACE(static_cast<int>(step.mcr));
      u.Out(MCR, step.mcr);
      EXPECT_EQ(u.link().dtr, step.link_dtr);
      EXPECT_EQ(u.link().rts, step.link_rts);
      EXPECT_EQ(u.In(MSR) & 0xF0, step.msr_lines);
      EXPECT_EQ(u.In(MCR), step.mcr);  // the register keeps what was written
    }
    std::vector<std::string> told;
    for (const std::string& e : Events(u.pc()))
      if (e.find(" dtr ") != std::string::npos) told.push_back(e);
    const std::vector<std::string> expected = {"COM1 dtr 1 rts 1", "COM1 dtr 0 rts 0",
                                               "COM1 dtr 1 rts 1", "COM1 dtr 0 rts 0",
                                               "COM1 dtr 1 rts 0", "COM1 dtr 0 rts 0"};
    EXPECT_EQ(told, expected);
  }
}

}  // namespace
