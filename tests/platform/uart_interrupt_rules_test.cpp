// The interrupt rules of the PC16550D and Intel 8259A datasheets as the
// UART models and the interrupt controller keep them together, on the
// virtual clock: a request whose cause is cleared before the processor
// takes it, the modem control outputs in loop-back, and the transmitter
// interrupt of the 16550A's FIFO mode.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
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

// A received byte's interrupt, pending: what three of the ways to clear one
// are tried on.
void RaiseReceivedData(Uart& u) {
  u.Out(IER, 0x01);
  u.link().Feed("a");
  u.In(SCR);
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
      {"received data, RBR read", false, RaiseReceivedData,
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
      {"IER cleared", false, RaiseReceivedData,
       [](Uart& u) { u.Out(IER, 0x00); }},
      {"OUT2 dropped", false, RaiseReceivedData,
       [](Uart& u) { u.Out(MCR, 0x03); }},
  };
  for (const char* type : kChips) {
    for (const ClearedCase& c : cases) {
      for (bool cleared : {true, false}) {
        SCOPED_TRACE(std::string(type) + ", " + c.what + (cleared ? "" : ", left standing"));
        Uart u(type, c.paced);  // interrupts disabled
        OpenIrq4(u);
        c.raise(u);
        // Also where the transmitter's interrupt on an unpaced line is kept
        // off the IRQ line for a batch: reading the requests lets it through.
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

// A paced 16550A at 2400 bit/s 8N1 with the transmitter interrupt on.
class ThreDelay : public ::testing::Test {
 protected:
  void Open(const char* type, bool fifo) {
    u.reset();  // one emulated PC at a time
    u = std::make_unique<Uart>(type, true);
    OpenIrq4(*u);
    u->SetDivisor(48);
    if (fifo) u->Out(FCR, 0x01);
    u->Out(IER, 0x02);
    EXPECT_EQ(u->In(IIR) & 0x0F, 0x02);  // enabling it with nothing to send
    pc::EnableInterrupts();
  }
  // Microseconds from the writes to the next transmitter interrupt: the
  // moment the chip raises it, as a program that looks at the interrupt
  // controller's requests every microsecond sees it (reading IIR would
  // answer it). Once it is seen, the handler runs at once and finds it in
  // IIR.
  uint64_t ThreAfterWriting(const std::string& chars) {
    runs = HandlerRuns{};
    const uint64_t start = pc::ElapsedMicros();
    // All written at one moment, as a handler fills the FIFO.
    const uint16_t flags = pc::SaveFlagsAndDisable();
    for (char ch : chars) u->Out(THR, static_cast<uint8_t>(ch));
    while (!u->Irq4Requested() && pc::ElapsedMicros() - start < 80000)
      pc::WaitUntil(pc::ElapsedMicros() + 1);
    const uint64_t raised = pc::ElapsedMicros() - start;
    EXPECT_TRUE(runs.at_us.empty());
    pc::RestoreFlags(flags);
    // Then the line stays idle for longer than the transmitter's catch-up,
    // so that the next write starts a character of its own rather than one
    // that answers this interrupt late.
    pc::DelayMs(80);
    EXPECT_EQ(runs.at_us.size(), 1u);
    if (runs.at_us.empty()) return 0;
    EXPECT_EQ(runs.iir[0] & 0x0F, 0x02);
    EXPECT_EQ(runs.at_us[0] - start, raised);
    return raised;
  }
  // The same for a program asleep in a wait meanwhile: its handler runs when
  // the interrupt came or, where the wait was stretched to gather a paced
  // line's characters into one wake-up, at most 5 ms after (the characters
  // keep their times on the line). Microseconds from the writes to the run.
  uint64_t ThreHandlerAfterWritingAsleep(const std::string& chars) {
    runs = HandlerRuns{};
    const uint64_t start = pc::ElapsedMicros();
    const uint16_t flags = pc::SaveFlagsAndDisable();
    for (char ch : chars) u->Out(THR, static_cast<uint8_t>(ch));
    pc::RestoreFlags(flags);
    pc::DelayMs(80);
    EXPECT_EQ(runs.at_us.size(), 1u);
    if (runs.at_us.empty()) return 0;
    EXPECT_EQ(runs.iir[0] & 0x0F, 0x02);
    return runs.at_us[0] - start;
  }
  static constexpr uint64_t kCharUs = 4167;  // ten bits at 2400 bit/s
  static constexpr uint64_t kStopBitUs = 417;
  std::unique_ptr<Uart> u;
};

// PC16550D, FIFO interrupt mode, transmitter: when there have not been two
// characters in the transmit FIFO at once since the last THRE, the
// transmitter FIFO empty indication is delayed one character time less the
// last stop bit; once two were in it, the interrupt comes as the FIFO
// empties; the first after FCR0 changed comes at once.
TEST_F(ThreDelay, LoneCharacterIntoAnEmptyFifoDelaysTheInterruptACharacterLessTheStopBit) {
  Open("16550a", true);
  EXPECT_LE(ThreAfterWriting("a"), 1u);  // the first after FCR0 changed
  const uint64_t lone = ThreAfterWriting("b");
  EXPECT_NEAR(static_cast<double>(lone), static_cast<double>(kCharUs - kStopBitUs), 1.0);
  // Before that moment IIR has nothing and the line is low; THRE in LSR is
  // set at once.
  runs = HandlerRuns{};
  pc::DisableInterrupts();
  u->Out(THR, 'c');
  EXPECT_EQ(u->In(LSR) & 0x60, 0x20);
  pc::DelayMs(3);
  EXPECT_EQ(u->In(IIR) & 0x0F, 0x01);
  EXPECT_FALSE(u->Irq4Requested());
  pc::DelayMs(1);
  EXPECT_TRUE(u->Irq4Requested());
  EXPECT_EQ(u->In(LSR) & 0x40, 0x00);  // 'c' still on the line
  EXPECT_EQ(u->In(IIR) & 0x0F, 0x02);
  pc::DelayMs(5);
  pc::EnableInterrupts();
  EXPECT_TRUE(runs.at_us.empty());  // the IIR read answered it
}

TEST_F(ThreDelay, TwoCharactersInTheFifoAtOnceMakeTheNextInterruptComeAsItEmpties) {
  Open("16550a", true);
  ThreAfterWriting("a");
  ThreAfterWriting("b");
  // 'c' goes to the shift register, 'd' and 'e' wait together: the interrupt
  // comes as 'e' leaves the FIFO, at the end of 'd'.
  EXPECT_NEAR(static_cast<double>(ThreAfterWriting("cde")), 2.0 * kCharUs, 1.0);
  // That interrupt was a THRE: a lone character is delayed again.
  EXPECT_NEAR(static_cast<double>(ThreAfterWriting("f")), static_cast<double>(kCharUs - kStopBitUs),
              1.0);
  // Asleep: the handler comes no sooner, and no more than 5 ms later.
  const uint64_t asleep = ThreHandlerAfterWritingAsleep("ghi");
  EXPECT_GE(asleep + 1, 2 * kCharUs);
  EXPECT_LE(asleep, 2 * kCharUs + 5000);
  EXPECT_EQ(u->link().Sent(), "abcdefghi");
}

// Without the FIFO the holding register empties as its character moves on:
// at once into an idle shift register, else when the one before ends.
TEST_F(ThreDelay, NoDelayWithoutTheFifo) {
  for (const char* type : {"16550a", "16450"}) {
    SCOPED_TRACE(type);
    Open(type, false);
    EXPECT_LE(ThreAfterWriting("a"), 1u);
    EXPECT_LE(ThreAfterWriting("b"), 1u);
    EXPECT_NEAR(static_cast<double>(ThreAfterWriting("cd")), static_cast<double>(kCharUs), 1.0);
  }
}

// A driver that writes one character per transmitter interrupt still keeps
// the paced line busy: each comes a stop bit before its predecessor ends.
TEST_F(ThreDelay, OneCharacterPerInterruptKeepsTheLineBusy) {
  Open("16550a", true);
  static std::string to_send;
  static size_t sent = 0;
  to_send = "0123456789abcdefghij";
  sent = 0;
  pc::SetIntVec(0x0C, [] {
    if ((pc::PortIn(0x3FA) & 0x0F) == 0x02 && sent < to_send.size())
      pc::PortOut(0x3F8, static_cast<uint8_t>(to_send[sent++]));
    pc::PortOut(0x20, 0x20);
  });
  const uint64_t start = pc::ElapsedMicros();
  u->Out(THR, static_cast<uint8_t>(to_send[sent++]));
  while (u->link().Sent().size() < to_send.size() && pc::ElapsedMicros() - start < 1000000)
    pc::DelayMs(1);
  EXPECT_EQ(u->link().Sent(), to_send);
  // Twenty characters back to back, give or take the wait's last tick.
  EXPECT_LE(pc::ElapsedMicros() - start, 20 * kCharUs + 1000);
}

}  // namespace
