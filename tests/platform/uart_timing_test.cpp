// The UART models in time, on the virtual clock: the paced transmitter and
// receiver, overruns, the FIFO's trigger levels and character time-out, the
// waits that wake when a character is due, an interrupt-driven transmitter
// that keeps a paced line busy, and what the chip still holds at the end.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>
#include "platform/pc/dos_process.h"
#include "platform/pc/interrupts.h"
#include "platform/pc/keyboard.h"
#include "platform/pc/timer.h"
#include "tests/platform/uart_chip_fixture.h"

namespace {

using namespace uarttest;

// Microseconds of one 8N1 character at `rate`.
double CharMicros(uint32_t rate) { return 10e6 / rate; }

// A loop that waits for LSR bits, as a driver's does; it must end.
uint64_t WaitForLineStatus(Uart& u, uint8_t bits, int max_reads = 1000000) {
  const uint64_t start = pc::ElapsedMicros();
  for (int i = 0; i < max_reads && (u.In(LSR) & bits) != bits; ++i) {
  }
  EXPECT_EQ(u.In(LSR) & bits, bits);
  return pc::ElapsedMicros() - start;
}

TEST(UartTiming, PacedTransmitterTakesACharacterTimeEach) {
  Uart u("16450", true);
  u.SetDivisor(48);  // 2400
  u.Out(THR, 'a');   // straight into the shift register
  EXPECT_EQ(u.In(LSR) & 0x60, 0x20);
  u.Out(THR, 'b');  // waits in the holding register
  EXPECT_EQ(u.In(LSR) & 0x60, 0x00);
  EXPECT_EQ(u.link().Sent(), "");
  pc::DelayMs(4);  // less than 4.17 ms
  EXPECT_EQ(u.link().Sent(), "");
  pc::DelayMs(1);
  EXPECT_EQ(u.link().Sent(), "a");
  EXPECT_EQ(u.In(LSR) & 0x60, 0x20);
  const uint64_t waited = WaitForLineStatus(u, 0x40);
  EXPECT_EQ(u.link().Sent(), "ab");
  EXPECT_NEAR(static_cast<double>(pc::ElapsedMicros()), 2 * CharMicros(2400), 2.0);
  EXPECT_GT(waited, 0u);
}

// On a paced line the holding register stays full for a while: the transmit
// interrupt that a write answered comes back only when it empties again.
TEST(UartTiming, WritingTheHoldingRegisterClearsTheTransmitInterrupt) {
  Uart u("16450", true);
  u.Out(IER, 0x02);
  EXPECT_EQ(u.In(IIR), 0x02);
  u.Out(IER, 0x02);
  u.Out(THR, 'a');  // into the shift register at once: empty again
  EXPECT_EQ(u.In(IIR), 0x02);
  u.Out(THR, 'b');  // waits in the holding register
  EXPECT_EQ(u.In(IIR), 0x01);
  pc::DelayMs(1);
  EXPECT_EQ(u.In(IIR), 0x01);
  pc::DelayMs(1);  // 'a' is out, 'b' moved on
  EXPECT_EQ(u.In(IIR), 0x02);
  EXPECT_EQ(u.In(IIR), 0x01);
}

TEST(UartTiming, CharacterTimeFollowsTheFormat) {
  // 7E2 at 1200: 1 + 7 + 1 + 2 = 11 bits.
  Uart u("16450", true);
  u.SetDivisor(96);
  u.Out(LCR, 0x1E);
  u.Out(THR, 'x');
  WaitForLineStatus(u, 0x40);
  EXPECT_NEAR(static_cast<double>(pc::ElapsedMicros()), 11e6 / 1200, 2.0);
}

// A break as a driver sends it: a 0 written, the break bit set while it is
// shifted out, cleared once the transmitter is empty.
TEST(UartTiming, CharacterShiftedOutDuringABreakIsNoCharacter) {
  for (bool loop : {false, true}) {
    Uart u("16450", true);
    if (loop) u.Out(MCR, 0x10);
    u.Out(THR, 0);
    u.Out(LCR, 0x43);
    uint8_t seen = 0;
    for (int i = 0; i < 100000 && !(seen & 0x40); ++i) seen |= u.In(LSR);
    u.Out(LCR, 0x03);
    if (loop) {
      EXPECT_EQ(seen & 0x11, 0x11);  // the break, and its 0 in the receiver
      EXPECT_EQ(u.In(RBR), 0);
    }
    u.Out(THR, 'z');
    WaitForLineStatus(u, 0x40);
    if (loop) {
      EXPECT_EQ(u.In(RBR), 'z');
      EXPECT_TRUE(u.link().Sent().empty());
    } else {
      EXPECT_EQ(u.link().Sent(), "z");
    }
  }
}

// A driver's check of the line, polling for an empty transmitter at most
// 30000 times, succeeds even at 110 bit/s.
TEST(UartTiming, BoundedPollForTheEmptyTransmitterSucceedsAtAnyRate) {
  Uart u("16550a", true);
  u.SetDivisor(1047);
  u.Out(THR, 'x');
  WaitForLineStatus(u, 0x40, 30000);
  EXPECT_EQ(u.link().Sent(), "x");
}

TEST(UartTiming, PacedReceiverAndOverrun) {
  struct Case {
    const char* type;
    bool fifo;
    std::string fed, kept;
    bool overrun;
  };
  const std::vector<Case> cases = {
      {"16450", false, "abc", "c", true},  // each new one replaced the unread one
      {"16550a", true, "abc", "abc", false},
      {"16550a", true, "ABCDEFGHIJKLMNOPQRST", "ABCDEFGHIJKLMNOP", true},  // the FIFO keeps its 16
  };
  for (const Case& c : cases) {
    Uart u(c.type, true);
    SCOPED_TRACE(c.fed);
    if (c.fifo) u.Out(FCR, 0x01);
    u.SetDivisor(12);
    u.link().Feed(c.fed);
    EXPECT_EQ(u.In(LSR) & 0x01, 0);  // nothing yet: it is on the wire
    pc::DelayMs(1);
    EXPECT_EQ(u.In(LSR) & 0x01, 0);
    pc::DelayMs(static_cast<uint32_t>(c.fed.size() * 2));
    const uint8_t lsr = u.In(LSR);
    EXPECT_EQ((lsr & 0x02) != 0, c.overrun);
    std::string got;
    while (u.In(LSR) & 0x01) got += static_cast<char>(u.In(RBR));
    EXPECT_EQ(got, c.kept);
  }
}

TEST(UartTiming, ReceivedBytesComeBackToBackAtTheLineRate) {
  Uart u("16550a", true);
  u.Out(FCR, 0x01);
  u.SetDivisor(3);  // 38400
  u.link().Feed("0123456789");
  std::string got;
  std::vector<uint64_t> at;
  while (got.size() < 10) {
    if (u.In(LSR) & 0x01) {
      got += static_cast<char>(u.In(RBR));
      at.push_back(pc::ElapsedMicros());
    }
  }
  EXPECT_EQ(got, "0123456789");
  EXPECT_NEAR(static_cast<double>(at.back()), 10 * CharMicros(38400), 2.0);
}

TEST(UartTiming, FifoTriggerLevels) {
  const std::vector<std::pair<uint8_t, size_t>> levels = {{0x01, 1}, {0x41, 4}, {0x81, 8}, {0xC1, 14}};
  for (const auto& [fcr, level] : levels) {
    Uart u("16550a");
    u.Out(FCR, fcr);
    u.Out(IER, 0x01);
    u.link().Feed(std::string(level - 1, 'x'));
    u.In(LSR);
    if (level > 1) {
      EXPECT_EQ(u.In(IIR), 0xC1) << level;
    }
    u.link().Feed("y");
    u.In(LSR);
    EXPECT_EQ(u.In(IIR), 0xC4) << level;
    u.In(RBR);  // below the level again
    if (level > 1) {
      EXPECT_EQ(u.In(IIR), 0xC1) << level;
    }
  }
}

TEST(UartTiming, FifoResetBits) {
  Uart u("16550a", true);
  u.Out(FCR, 0x01);
  u.link().Feed("ab");
  pc::DelayMs(5);
  for (char ch : std::string("0123")) u.Out(THR, static_cast<uint8_t>(ch));
  u.Out(FCR, 0x03);  // receiver FIFO emptied
  EXPECT_EQ(u.In(LSR) & 0x01, 0);
  u.Out(FCR, 0x05);  // transmitter FIFO emptied; the shift register goes on
  WaitForLineStatus(u, 0x40);
  EXPECT_EQ(u.link().Sent(), "0");
}

// A character below the trigger level is reported after four character
// times without anything coming in or being read; a poll of the keyboard
// wakes for it rather than sleeping to the next tick.
TEST(UartTiming, CharacterTimeoutAfterFourCharacterTimes) {
  for (bool paced : {false, true}) {
    Uart u("16550a", paced);
    SCOPED_TRACE(paced);
    u.Out(FCR, 0xC1);  // trigger 14
    u.Out(IER, 0x01);
    u.link().Feed("k");
    // Paced, the character is in the receiver a character time after it
    // started; the wait that sees it wakes for a batch, up to 5 ms later,
    // and then finds the chip as it is by then.
    const double in_at = static_cast<double>(pc::ElapsedMicros()) + (paced ? CharMicros(9600) : 0);
    while (!(u.In(LSR) & 0x01)) pc::KeyPressed();
    if (!paced) {
      EXPECT_EQ(u.In(IIR), 0xC1);
    }
    while (u.In(IIR) != 0xCC) pc::KeyPressed();
    const double timed_out = static_cast<double>(pc::ElapsedMicros()) - in_at;
    EXPECT_GE(timed_out, 4 * CharMicros(9600) - 2.0);
    EXPECT_LE(timed_out, paced ? 5000.0 : 4 * CharMicros(9600) + 2.0);
    EXPECT_EQ(u.In(RBR), 'k');
    EXPECT_EQ(u.In(IIR), 0xC1);
    pc::DelayMs(20);
    EXPECT_EQ(u.In(IIR), 0xC1);  // an empty FIFO has no time-out
  }
}

TEST(UartTiming, NoTimeoutWithoutTheFifo) {
  Uart u("16550a");
  u.Out(IER, 0x01);
  u.link().Feed("k");
  pc::DelayMs(20);
  EXPECT_EQ(u.In(IIR), 0x04);
}

// The transmitter's holding register fed from a queue by the IRQ handler, in
// the way of a UART driver: one character per transmit interrupt.
struct Feeder {
  Uart* u = nullptr;
  std::string queue;
  size_t next = 0;
  int interrupts = 0;
};
Feeder feeder;

void TransmitHandler() {
  Uart& u = *feeder.u;
  ++feeder.interrupts;
  for (uint8_t iir = u.In(IIR); !(iir & 0x01); iir = u.In(IIR)) {
    if ((iir & 0x0F) != 0x02) continue;
    if (feeder.next < feeder.queue.size()) {
      u.Out(THR, static_cast<uint8_t>(feeder.queue[feeder.next++]));
    } else {
      u.Out(IER, 0x0D);
    }
  }
  pc::PortOut(0x20, 0x20);
  const uint8_t ier = u.In(IER);
  u.Out(IER, 0);
  u.Out(IER, ier);
}

TEST(UartTiming, InterruptDrivenTransmitterKeepsAPacedLineBusy) {
  for (uint16_t divisor : {48, 12, 3, 1}) {
    for (const char* type : {"16550a", "8250b"}) {
      Uart u(type, true);
      SCOPED_TRACE(std::string(type) + " divisor " + std::to_string(divisor));
      feeder = Feeder{&u, std::string(200, '.')};
      for (size_t i = 0; i < feeder.queue.size(); ++i) feeder.queue[i] = static_cast<char>('A' + i % 26);
      u.SetDivisor(divisor);
      pc::SetIntVec(0x0C, TransmitHandler);
      pc::PortOut(0x21, pc::PortIn(0x21) & ~0x10);
      u.Out(MCR, 0x0B);
      const uint64_t start = pc::ElapsedMicros();
      u.Out(IER, 0x0F);
      pc::EnableInterrupts();
      // The program waits at a prompt meanwhile.
      while (u.link().Sent().size() < feeder.queue.size()) pc::KeyPressed();
      const double took = static_cast<double>(pc::ElapsedMicros() - start);
      EXPECT_EQ(u.link().Sent(), feeder.queue);
      const double line = feeder.queue.size() * CharMicros(115200 / divisor);
      EXPECT_GE(took, line - 2.0);
      // Back to back: the line never idled; the program's waits wake once
      // per batch, the last character at most 5 ms past its time.
      EXPECT_LE(took, line + 5000.0);
      pc::DisableInterrupts();
    }
  }
}

void StartFeeding(Uart& u, const std::string& text, uint16_t divisor) {
  feeder = Feeder{&u, text};
  u.SetDivisor(divisor);
  pc::SetIntVec(0x0C, TransmitHandler);
  pc::PortOut(0x21, pc::PortIn(0x21) & ~0x10);
  u.Out(MCR, 0x0B);
  u.Out(IER, 0x0F);
  pc::EnableInterrupts();
}

// A transmit interrupt that is served late (here: the program kept
// interrupts disabled for a while, as a slow stretch of the host would)
// does not idle the line: the answering characters keep the schedule.
TEST(UartTiming, LateServedTransmitInterruptKeepsTheLineSchedule) {
  Uart u("16550a", true);
  const uint64_t start = pc::ElapsedMicros();
  StartFeeding(u, std::string(200, '#'), 1);
  while (u.link().Sent().size() < 50) pc::KeyPressed();
  pc::DisableInterrupts();
  pc::DelayMs(5);
  pc::EnableInterrupts();
  while (u.link().Sent().size() < 200) pc::KeyPressed();
  const double took = static_cast<double>(pc::ElapsedMicros() - start);
  EXPECT_GE(took, 200 * CharMicros(115200) - 2.0);
  EXPECT_LE(took, 200 * CharMicros(115200) + 5000.0);
  pc::DisableInterrupts();
}

// A line that had nothing to send stays idle: a character started anew
// takes its full character time from when it is written.
TEST(UartTiming, CharacterAfterAnIdleLineTakesItsFullTime) {
  Uart u("16550a", true);
  StartFeeding(u, "ab", 12);
  while (u.link().Sent().size() < 2) pc::KeyPressed();
  pc::DelayMs(5);
  feeder.queue += "c";
  const uint64_t written = pc::ElapsedMicros();
  u.Out(IER, 0x0F);  // the driver starts its transmitter again
  while (u.link().Sent().size() < 3) pc::KeyPressed();
  const double took = static_cast<double>(pc::ElapsedMicros() - written);
  EXPECT_GE(took, CharMicros(9600) - 2.0);
  EXPECT_LE(took, CharMicros(9600) + 5000.0);
  pc::DisableInterrupts();
}

// The receiver emptied into a queue by the IRQ handler, as a driver does.
std::string received;
Uart* receiving = nullptr;

void ReceiveHandler() {
  Uart& u = *receiving;
  for (uint8_t iir = u.In(IIR); !(iir & 0x01); iir = u.In(IIR))
    while (u.In(LSR) & 0x01) received += static_cast<char>(u.In(RBR));
  pc::PortOut(0x20, 0x20);
}

// A burst that the handler queued at once is taken by the program one
// character between keyboard polls; those polls do not each wait a tick.
TEST(UartTiming, QueuedBurstIsTakenWithoutWaitingATickPerCharacter) {
  Uart u("16550a");
  receiving = &u;
  received.clear();
  pc::SetIntVec(0x0C, ReceiveHandler);
  pc::PortOut(0x21, pc::PortIn(0x21) & ~0x10);
  u.Out(FCR, 0x01);
  u.Out(MCR, 0x0B);
  u.Out(IER, 0x01);
  pc::EnableInterrupts();
  std::string burst;
  for (int i = 0; i < 200; ++i) burst += static_cast<char>('a' + i % 26);
  u.link().Feed(burst);
  pc::KeyPressed();
  ASSERT_EQ(received, burst);
  const uint64_t start = pc::ElapsedMicros();
  std::string taken;
  while (taken.size() < received.size()) {
    taken += received[taken.size()];
    pc::KeyPressed();  // the key input's poll of the local keyboard
  }
  EXPECT_LT(pc::ElapsedMicros() - start, 2 * 54925u);
  // Once the burst is taken, polls that find nothing let time pass again.
  for (int i = 0; i < 20; ++i) pc::KeyPressed();
  EXPECT_GT(pc::ElapsedMicros() - start, 5 * 54925u);
  pc::DisableInterrupts();
}

// A link that takes nothing until a moment of emulated time.
class SlowLink : public testpc::MemoryLink {
 public:
  uint64_t takes_from_us = UINT64_MAX;
  size_t Write(const uint8_t* buf, size_t n) override {
    if (pc::ElapsedMicros() < takes_from_us) return 0;
    return MemoryLink::Write(buf, n);
  }
};

testpc::Options WithLink(SlowLink* link, bool paced) {
  testpc::Options o = UartOptions({Port{1}});
  link->paced = paced;
  o.configure = [link](pc::MachineConfig& config) { config.com[0].link = link; };
  return o;
}

TEST(UartTiming, HeldLinkHoldsTheTransmitterAndAPollLetsTimePass) {
  SlowLink link;
  link.takes_from_us = 300000;
  testpc::TestPc pc(WithLink(&link, false));
  pc::PortOut(0x3F8, 'h');
  pc::PortOut(0x3F8, 'i');
  EXPECT_EQ(pc::PortIn(0x3FD) & 0x20, 0);
  for (int i = 0; i < 10000000 && !(pc::PortIn(0x3FD) & 0x40); ++i) {
  }
  EXPECT_EQ(link.Sent(), "hi");
  EXPECT_GE(pc::ElapsedMicros(), 300000u);
}

TEST(UartTiming, EndOfProgramSendsWhatTheChipHolds) {
  for (bool paced : {false, true}) {
    Uart u("16550a", paced);
    u.Out(FCR, 0x01);
    u.SetDivisor(384);  // 300 bit/s: 17 characters take over half a second
    for (char ch : std::string("goodbye, caller!")) u.Out(THR, static_cast<uint8_t>(ch));
    u.Out(THR, '\n');
    EXPECT_EQ(u.pc().Run([] { pc::Halt(0); }), 0);
    EXPECT_EQ(u.link().Sent(), "goodbye, caller!\n") << paced;
    if (paced) {
      EXPECT_GE(pc::ElapsedMicros(), static_cast<uint64_t>(17 * 10e6 / 300));
    }
    EXPECT_EQ(Occurrences(u.pc(), "COM1 dropped 0 bytes at end"), 0);
  }
}

TEST(UartTiming, EndOfProgramSendsNothingIntoALostCarrier) {
  Uart u("16550a", true);
  u.Out(FCR, 0x01);
  for (char ch : std::string("lost")) u.Out(THR, static_cast<uint8_t>(ch));
  u.link().SetCarrier(false);
  EXPECT_EQ(u.pc().Run([] { pc::Halt(0); }), 0);
  EXPECT_EQ(u.link().Sent(), "");
  EXPECT_LT(pc::ElapsedMicros(), 100000u);
}

TEST(UartTiming, EndOfProgramGivesUpOnALinkThatTakesNothing) {
  SlowLink link;
  testpc::TestPc pc(WithLink(&link, false));
  pc::PortOut(0x3FA, 0x01);  // FIFO on
  for (char ch : std::string("stuck")) pc::PortOut(0x3F8, static_cast<uint8_t>(ch));
  EXPECT_EQ(pc.Run([] { pc::Halt(0); }), 0);
  EXPECT_EQ(link.Sent(), "");
  EXPECT_EQ(Occurrences(pc, "COM1 dropped 5 bytes at end"), 1);
  EXPECT_GE(pc::ElapsedMicros(), 2000000u);
  EXPECT_LT(pc::ElapsedMicros(), 3000000u);
}

}  // namespace
