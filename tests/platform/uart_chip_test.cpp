// The UART models' registers, interrupt identification, IRQ line, modem
// lines and the link, without pace, on the virtual clock.
#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <vector>
#include "platform/pc/dos_process.h"
#include "platform/pc/timer.h"
#include "platform/pc/uart_ports.h"
#include "tests/platform/uart_chip_fixture.h"

namespace {

using namespace uarttest;

TEST(UartChip, FoundAsTheBbsLeftIt) {
  for (const char* type : {"16550a", "16550", "16450", "8250b"}) {
    Uart u(type);
    SCOPED_TRACE(type);
    EXPECT_EQ(u.In(LCR), 0x03);
    EXPECT_EQ(u.In(MCR), 0x03);  // DTR and RTS, OUT2 off
    EXPECT_EQ(u.In(IER), 0x00);
    EXPECT_EQ(u.In(IIR), 0x01);
    EXPECT_EQ(u.In(LSR), 0x60);
    EXPECT_EQ(u.In(MSR), 0xB0);  // carrier, DSR, CTS; no change bits
    u.Out(LCR, 0x83);
    EXPECT_EQ(u.In(DLL), 12);
    EXPECT_EQ(u.In(DLM), 0);
    u.Out(LCR, 0x03);
    if (std::string(type) != "8250b") {
      EXPECT_EQ(u.In(SCR), 0);
    }
    EXPECT_EQ(Events(u.pc())[0], "COM1 line 9600 8N1");
    EXPECT_EQ(Events(u.pc())[1], "COM1 dtr 1 rts 1");
    EXPECT_EQ(Events(u.pc())[2], "COM1 carrier 1");
  }
}

TEST(UartChip, OnlyPortsWithALinkHaveOne) {
  Uart u({Port{2}}, false);
  EXPECT_EQ(pc::PortIn(0x2FB), 0x03);
  for (uint16_t port = 0x3F8; port < 0x400; ++port) EXPECT_EQ(pc::PortIn(port), 0xFF) << port;
  pc::PortOut(0x3FF, 0x55);
  EXPECT_EQ(pc::PortIn(0x3FF), 0xFF);
}

TEST(UartChip, NoUartsInAPcWithoutThem) {
  testpc::Options o;
  o.com_links = {1};
  o.fossil_resident = false;
  testpc::TestPc pc(o);
  EXPECT_EQ(pc::PortIn(0x3FB), 0xFF);
}

struct PlaceCase {
  int com;
  bool ps2;
  uint16_t base;
  int irq;
};

class UartPlace : public ::testing::TestWithParam<PlaceCase> {};

TEST_P(UartPlace, SitsWhereTheMachineClassPutsThePort) {
  const PlaceCase& c = GetParam();
  Uart u({Port{c.com}}, false, c.ps2);
  EXPECT_EQ(pc::PortIn(static_cast<uint16_t>(c.base + LCR)), 0x03);
  const pc::UartPlace place = pc::UartPlaceOf(c.com, c.ps2);
  EXPECT_EQ(place.base, c.base);
  EXPECT_EQ(place.irq, c.irq);
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, UartPlace,
    ::testing::Values(PlaceCase{1, false, 0x3F8, 4}, PlaceCase{2, false, 0x2F8, 3},
                      PlaceCase{3, false, 0x3E8, 4}, PlaceCase{4, false, 0x2E8, 3},
                      PlaceCase{3, true, 0x3220, 3}, PlaceCase{4, true, 0x3228, 3},
                      PlaceCase{1, true, 0x3F8, 4}, PlaceCase{5, false, 0x4220, 3},
                      PlaceCase{6, true, 0x4228, 3}, PlaceCase{7, false, 0x5220, 3},
                      PlaceCase{8, false, 0x5228, 3}));

TEST(UartChip, BaseAndIrqSettingsMoveIt) {
  Uart u({Port{1, "16550a", 0x2E0, 10}}, false);
  u.base = 0x2E0;
  EXPECT_EQ(pc::PortIn(0x3FB), 0xFF);
  EXPECT_EQ(u.In(LCR), 0x03);
  pc::PortOut(0xA1, 0);
  pc::PortOut(0x21, 0);
  u.Out(IER, 0x02);
  u.Out(MCR, 0x0B);
  pc::PortOut(0xA0, 0x0A);
  EXPECT_EQ(pc::PortIn(0xA0), 0x04);  // IRQ 10 on the second controller
}

TEST(UartChip, ScratchKeepsItsValueFromThe16450On) {
  for (const char* type : {"16550a", "16550", "16450", "8250b"}) {
    Uart u(type);
    u.Out(SCR, 0xF0);
    const bool keeps = std::string(type) != "8250b";
    EXPECT_EQ(u.In(SCR) == 0xF0, keeps) << type;
    u.Out(SCR, 0x0F);
    EXPECT_EQ(u.In(SCR) == 0x0F, keeps) << type;
  }
}

TEST(UartChip, FifoEnableShowsTheTypeInIirBits7And6) {
  const std::vector<std::pair<const char*, uint8_t>> cases = {
      {"8250b", 0x01}, {"16450", 0x01}, {"16550", 0x81}, {"16550a", 0xC1}};
  for (const auto& [type, iir] : cases) {
    Uart u(type);
    u.Out(FCR, 0xC1);
    EXPECT_EQ(u.In(IIR), iir) << type;
    u.Out(FCR, 0x00);
    EXPECT_EQ(u.In(IIR), 0x01) << type;
  }
}

TEST(UartChip, DivisorLatchSwitchesRegistersZeroAndOne) {
  Uart u;
  u.Out(IER, 0x05);
  u.Out(LCR, 0x83);
  u.Out(DLL, 0x80);
  u.Out(DLM, 0x01);
  EXPECT_EQ(u.In(DLL), 0x80);
  EXPECT_EQ(u.In(DLM), 0x01);
  EXPECT_TRUE(u.link().Sent().empty());  // no character written
  u.Out(LCR, 0x03);
  EXPECT_EQ(u.In(IER), 0x05);
  u.Out(THR, 'x');
  EXPECT_EQ(u.link().Sent(), "x");
}

TEST(UartChip, TransmitsAndReceivesThroughTheLink) {
  Uart u;
  for (char ch : std::string("hello")) u.Out(THR, static_cast<uint8_t>(ch));
  EXPECT_EQ(u.link().Sent(), "hello");
  EXPECT_EQ(u.In(LSR) & 0x60, 0x60);
  u.link().Feed("ab");
  EXPECT_EQ(u.In(LSR) & 0x01, 0x01);
  EXPECT_EQ(u.In(RBR), 'a');
  EXPECT_EQ(u.In(RBR), 'b');
  EXPECT_EQ(u.In(LSR) & 0x01, 0x00);
  EXPECT_EQ(u.In(RBR), 'b');  // the register keeps the last character
}

// Without pace the link's bytes enter only as fast as the receiver has
// room: nothing is lost, however long the program leaves them.
TEST(UartChip, ReceiverTakesFromTheLinkOnlyWhatItHasRoomFor) {
  for (const char* type : {"16550a", "16450", "8250b"}) {
    Uart u(type);
    const bool fifo = std::string(type) == "16550a";
    if (fifo) u.Out(FCR, 0x01);
    std::string fed;
    for (int i = 0; i < 40; ++i) fed += static_cast<char>('A' + i % 26);
    u.link().Feed(fed);
    pc::DelayMs(100);
    std::string got;
    while (u.In(LSR) & 0x01) got += static_cast<char>(u.In(RBR));
    EXPECT_EQ(got, fed) << type;
    EXPECT_EQ(u.In(LSR) & 0x02, 0) << type;  // no overrun
  }
}

TEST(UartChip, InterruptIdentificationInPriorityOrder) {
  Uart u;
  u.Out(MCR, 0x13);  // loop-back, to make an overrun and a modem change
  u.Out(THR, '1');
  u.Out(THR, '2');  // overruns the unread '1'
  u.In(MSR);         // the change bits of entering loop-back
  u.Out(MCR, 0x11);  // RTS off: CTS changes
  u.Out(IER, 0x0F);
  EXPECT_EQ(u.In(IIR), 0x06);  // line status first
  EXPECT_EQ(u.In(IIR), 0x06);  // until LSR is read
  EXPECT_EQ(u.In(LSR) & 0x03, 0x03);
  EXPECT_EQ(u.In(IIR), 0x04);  // received data
  EXPECT_EQ(u.In(RBR), '2');
  EXPECT_EQ(u.In(IIR), 0x02);  // transmitter empty, cleared by this read
  EXPECT_EQ(u.In(IIR), 0x00);  // modem status
  EXPECT_EQ(u.In(MSR) & 0x0F, 0x01);
  EXPECT_EQ(u.In(IIR), 0x01);
}

TEST(UartChip, TransmitInterruptOnEveryEnableWhileTheHoldingRegisterIsEmpty) {
  Uart u;
  u.Out(IER, 0x02);
  EXPECT_EQ(u.In(IIR), 0x02);
  EXPECT_EQ(u.In(IIR), 0x01);  // the read cleared it
  u.Out(IER, 0x02);           // the same value again raises it again
  EXPECT_EQ(u.In(IIR), 0x02);
  u.Out(IER, 0x02);
  u.Out(THR, 'a');  // a write clears it; the character leaves at once and
                    // the empty holding register raises it anew
  EXPECT_EQ(u.In(IIR), 0x02);
  // A read that reports something else leaves it pending.
  u.Out(IER, 0x03);
  u.link().Feed("z");
  EXPECT_EQ(u.In(IIR), 0x04);
  EXPECT_EQ(u.In(RBR), 'z');
  EXPECT_EQ(u.In(IIR), 0x02);
  EXPECT_EQ(u.In(IIR), 0x01);
}

TEST(UartChip, StatusReadsClearErrorAndChangeBits) {
  Uart u;
  u.Out(MCR, 0x10);
  u.Out(THR, '1');
  u.Out(THR, '2');
  EXPECT_EQ(u.In(LSR) & 0x02, 0x02);
  EXPECT_EQ(u.In(LSR) & 0x02, 0x00);
  u.In(MSR);
  u.Out(MCR, 0x13);  // DTR and RTS: DSR and CTS change
  EXPECT_EQ(u.In(MSR), 0x33);
  EXPECT_EQ(u.In(MSR), 0x30);
}

TEST(UartChip, RingChangeBitOnlyOnTheTrailingEdge) {
  Uart u;
  u.Out(MCR, 0x10);
  u.In(MSR);
  u.Out(MCR, 0x14);  // OUT1 on: RI rises
  EXPECT_EQ(u.In(MSR), 0x40);
  u.Out(MCR, 0x10);  // RI falls
  EXPECT_EQ(u.In(MSR), 0x04);
  EXPECT_EQ(u.In(MSR), 0x00);
}

// Loop-back keeps the link's bytes out of the chip and the chip's out of
// the link; the modem control outputs are the subject of their own test.
TEST(UartChip, LoopBackKeepsTheLinksBytesApart) {
  Uart u;
  u.Out(MCR, 0x10);  // loop-back, DTR and RTS off on the chip
  u.link().Feed("from caller");
  u.Out(THR, 'L');
  EXPECT_EQ(u.In(RBR), 'L');
  EXPECT_EQ(u.In(LSR) & 0x01, 0);  // the caller's bytes stay in the link
  EXPECT_TRUE(u.link().Sent().empty());
  u.Out(MCR, 0x1F);
  EXPECT_EQ(u.In(MSR) & 0xF0, 0xF0);  // outputs looped to the inputs
  // Interrupts do not reach the controller in loop-back.
  pc::PortOut(0x21, 0);
  u.Out(IER, 0x0F);
  EXPECT_FALSE(u.Irq4Requested());
  u.Out(MCR, 0x03);  // back to normal: the caller's bytes arrive
  EXPECT_EQ(u.In(RBR), 'f');
  EXPECT_EQ(u.In(MSR) & 0xF0, 0xB0);
}

TEST(UartChip, IrqLineIsPendingInterruptGatedByOut2) {
  Uart u;
  pc::PortOut(0x21, 0);
  u.Out(IER, 0x01);
  u.link().Feed("a");
  EXPECT_EQ(u.In(IIR), 0x04);
  EXPECT_FALSE(u.Irq4Requested());  // OUT2 off
  u.Out(MCR, 0x0B);
  EXPECT_TRUE(u.Irq4Requested());
  u.AcknowledgeIrq4();
  EXPECT_FALSE(u.Irq4Requested());
  u.In(RBR);  // nothing pending: the line drops
  u.link().Feed("b");
  u.In(LSR);  // the next byte raises it again: a new edge
  EXPECT_TRUE(u.Irq4Requested());
}

// The IER write-back at the end of a handler lets the line fall and rise
// again, so the edge-triggered controller sees a cause still pending.
TEST(UartChip, InterruptEnableRewriteMakesANewEdge) {
  Uart u;
  pc::PortOut(0x21, 0);
  u.Out(MCR, 0x0B);
  u.Out(FCR, 0x01);
  u.Out(IER, 0x01);
  u.link().Feed("ab");
  u.In(LSR);
  EXPECT_TRUE(u.Irq4Requested());
  u.AcknowledgeIrq4();
  u.In(RBR);  // 'a'; 'b' is still in the FIFO: the line stays high
  u.In(LSR);
  EXPECT_FALSE(u.Irq4Requested());
  const uint8_t ier = u.In(IER);
  u.Out(IER, 0);
  u.Out(IER, ier);
  EXPECT_TRUE(u.Irq4Requested());
}

TEST(UartChip, ModemLinesGoToTheLinkAndTheTrace) {
  Uart u;
  u.Out(MCR, 0x0B);  // OUT2 alone changes nothing the link sees
  EXPECT_EQ(Occurrences(u.pc(), "COM1 dtr 1 rts 1"), 1);
  u.Out(MCR, 0x0A);
  EXPECT_FALSE(u.link().dtr);
  EXPECT_TRUE(u.link().rts);
  u.Out(MCR, 0x08);
  EXPECT_FALSE(u.link().rts);
  u.Out(MCR, 0x08);
  const std::vector<std::string> events = Events(u.pc());
  EXPECT_EQ(Occurrences(u.pc(), "COM1 dtr 0 rts 1"), 1);
  EXPECT_EQ(Occurrences(u.pc(), "COM1 dtr 0 rts 0"), 1);
}

TEST(UartChip, CarrierFromTheLink) {
  Uart u;
  pc::PortOut(0x21, 0);
  u.Out(MCR, 0x0B);
  u.Out(IER, 0x08);
  u.link().SetCarrier(false);
  EXPECT_EQ(u.In(IIR), 0x00);
  EXPECT_EQ(u.In(MSR), 0x38);  // DCD gone, its change bit set
  EXPECT_EQ(u.In(IIR), 0x01);
  EXPECT_EQ(Occurrences(u.pc(), "COM1 carrier 0"), 1);
  // Nobody is on the line: what the program sends goes nowhere.
  u.Out(THR, 'x');
  EXPECT_TRUE(u.link().Sent().empty());
  EXPECT_EQ(u.In(LSR) & 0x60, 0x60);
  u.link().SetCarrier(true);
  EXPECT_EQ(u.In(MSR), 0xB8);
  EXPECT_EQ(Occurrences(u.pc(), "COM1 carrier 1"), 2);
}

// A link whose modem has real lines: CTS, DSR, RI and DCD as the test sets
// them (MSR bits 4-7).
class LinesLink : public testpc::MemoryLink {
 public:
  uint8_t inputs = 0xB0;
  uint8_t ModemInputs() override { return inputs; }
};

class UartLines : public ::testing::Test {
 protected:
  void SetUp() override {
    testpc::Options o = UartOptions({Port{1}});
    o.configure = [this](pc::MachineConfig& config) { config.com[0].link = &link; };
    pc = std::make_unique<testpc::TestPc>(o);
    pc::DisableInterrupts();
    pc::PortOut(0x21, 0);
    Out(MCR, 0x0B);  // DTR, RTS, OUT2
    Out(IER, 0x08);  // modem status interrupt
  }
  uint8_t In(uint8_t reg) { return pc::PortIn(static_cast<uint16_t>(0x3F8 + reg)); }
  void Out(uint8_t reg, uint8_t value) { pc::PortOut(static_cast<uint16_t>(0x3F8 + reg), value); }
  bool Irq4Requested() {
    pc::PortOut(0x20, 0x0A);
    return (pc::PortIn(0x20) & 0x10) != 0;
  }
  void AcknowledgeIrq4() {
    pc::PortOut(0x20, 0x0C);
    pc::PortIn(0x20);
    pc::PortOut(0x20, 0x20);
  }
  LinesLink link;
  std::unique_ptr<testpc::TestPc> pc;
};

struct LinesStep {
  const char* what;
  uint8_t inputs;  // the link's lines from now on
  uint8_t msr;     // MSR read afterwards: the lines and the change bits
};

TEST_F(UartLines, StatusFollowsTheLinksLinesWithChangeBitsAndTheInterrupt) {
  static constexpr LinesStep kSteps[] = {
      {"CTS drops", 0xA0, 0xA1},
      {"DSR drops", 0x80, 0x82},
      {"ring starts: no change bit", 0xC0, 0xC0},
      {"ring ends: trailing edge", 0x80, 0x84},
      {"CTS and DSR back", 0xB0, 0xB3},
      {"carrier drops", 0x30, 0x38},
      {"ring and carrier together", 0xF0, 0xF8},
      {"all gone but the ring", 0x40, 0x4B},
      {"the ring ends too", 0x00, 0x04},
  };
  EXPECT_EQ(In(MSR), 0xB0);
  for (const LinesStep& step : kSteps) {
    SCOPED_TRACE(step.what);
    link.inputs = step.inputs;
    const bool changes = (step.msr & 0x0F) != 0;
    EXPECT_EQ(In(IIR), changes ? 0x00 : 0x01);
    EXPECT_EQ(Irq4Requested(), changes);
    EXPECT_EQ(In(MSR), step.msr);
    // Reading MSR answers the interrupt; the line stays low.
    EXPECT_EQ(In(IIR), 0x01);
    AcknowledgeIrq4();
    EXPECT_FALSE(Irq4Requested());
    EXPECT_EQ(In(MSR), step.inputs);
  }
  // Only the carrier is traced, once per change.
  EXPECT_EQ(Occurrences(*pc, "COM1 carrier 0"), 2);
  EXPECT_EQ(Occurrences(*pc, "COM1 carrier 1"), 2);  // at the start, and back
  for (const std::string& e : Events(*pc)) {
    if (e.rfind("COM1 ", 0) != 0) continue;
    const std::string word = e.substr(5, e.find(' ', 5) - 5);
    EXPECT_TRUE(word == "line" || word == "dtr" || word == "carrier") << e;
  }
}

TEST_F(UartLines, ChangesBetweenReadsAddUp) {
  link.inputs = 0xA0;  // CTS drops,
  In(IIR);
  link.inputs = 0xB0;  // comes back,
  In(IIR);
  link.inputs = 0xF0;  // the phone rings,
  In(IIR);
  link.inputs = 0xD0;  // DSR drops,
  In(IIR);
  link.inputs = 0x90;  // and the ring ends
  EXPECT_EQ(In(MSR), 0x97);
  EXPECT_EQ(In(MSR), 0x90);
}

TEST_F(UartLines, LoopBackHidesTheLinksLinesUntilItEnds) {
  Out(MCR, 0x10);  // loop-back with every output off
  In(MSR);
  link.inputs = 0xF0;
  EXPECT_EQ(In(MSR), 0x00);
  link.inputs = 0x40;
  EXPECT_EQ(In(MSR), 0x00);
  // Back to the link: what changed against the looped lines shows.
  Out(MCR, 0x0B);
  EXPECT_EQ(In(MSR), 0x40);
  link.inputs = 0x00;
  EXPECT_EQ(In(MSR), 0x04);
}

TEST(UartChip, LineSettingToldOnceWhenUsedOrSettled) {
  Uart u;
  // A driver's way of setting 2400 8N1: divisor, then a stale format, then
  // the right one, all at one moment.
  u.Out(LCR, 0x80);
  u.Out(DLL, 48);
  u.Out(DLM, 0);
  u.Out(LCR, 0x00);
  u.Out(LCR, 0x03);
  EXPECT_EQ(u.link().rate, 0u);  // not told yet
  u.Out(THR, 'a');
  EXPECT_EQ(u.link().rate, 2400u);
  EXPECT_EQ(u.link().data_bits, 8);
  EXPECT_EQ(u.link().parity, 'N');
  EXPECT_EQ(u.link().stop_bits, 1);
  // A format change alone is told once it has stood for a moment.
  u.Out(LCR, 0x1A);  // 7E1
  pc::DelayMs(20);
  EXPECT_EQ(u.link().data_bits, 7);
  EXPECT_EQ(u.link().parity, 'E');
  u.Out(LCR, 0x1A);
  u.SetDivisor(48);
  pc::DelayMs(20);
  const std::vector<std::string> expected = {"COM1 line 9600 8N1", "COM1 line 2400 8N1",
                                             "COM1 line 2400 7E1"};
  std::vector<std::string> lines;
  for (const std::string& e : Events(u.pc()))
    if (e.find(" line ") != std::string::npos) lines.push_back(e);
  EXPECT_EQ(lines, expected);
}

TEST(UartChip, LineFormatsAsTraced) {
  const std::vector<std::pair<uint8_t, std::string>> formats = {
      {0x03, "8N1"}, {0x07, "8N2"}, {0x0A, "7O1"}, {0x1A, "7E1"}, {0x2B, "8M1"},
      {0x3B, "8S1"}, {0x00, "5N1"}, {0x04, "5N2"}, {0x43, "8N1"}};
  for (const auto& [lcr, text] : formats) {
    Uart u;
    u.SetDivisor(1);
    u.Out(LCR, lcr);
    u.Out(THR, 'x');
    EXPECT_EQ(Events(u.pc()).back(), "COM1 line 115200 " + text) << int(lcr);
  }
}

TEST(UartChip, FifoControlIgnoredBeforeThe16550) {
  for (const char* type : {"16450", "8250b"}) {
    Uart u(type);
    u.Out(FCR, 0x07);
    u.link().Feed("abc");
    EXPECT_EQ(u.In(RBR), 'a');
    u.Out(FCR, 0x03);  // a reset that the chip does not have
    EXPECT_EQ(u.In(RBR), 'b');
    EXPECT_EQ(u.In(IIR) & 0xC0, 0) << type;
  }
}

// Whatever a program writes, in whatever order, the chip answers with
// values it can have and never loses its footing: a seeded run of random
// register traffic on every type, paced and not, with a caller typing.
TEST(UartChip, RandomRegisterTrafficKeepsTheChipConsistent) {
  const std::set<uint8_t> kIds = {0x01, 0x00, 0x02, 0x04, 0x06, 0x0C};
  for (const char* type : {"16550a", "16550", "16450", "8250b"}) {
    for (bool paced : {false, true}) {
      Uart u(type, paced);
      SCOPED_TRACE(std::string(type) + (paced ? " paced" : ""));
      std::mt19937 random(1234);
      for (int step = 0; step < 3000; ++step) {
        const uint8_t reg = static_cast<uint8_t>(random() % 8);
        const uint8_t value = static_cast<uint8_t>(random());
        if (random() % 3 == 0) {
          // Keep the divisor sane now and then, so paced time stays short.
          if (reg == LCR && (value & 0x80)) u.Out(LCR, 0x03);
          else if (reg != LCR) u.Out(reg, value);
        }
        if (random() % 50 == 0) u.link().Feed(std::string(1 + random() % 20, 'q'));
        if (random() % 200 == 0) pc::DelayMs(static_cast<uint32_t>(random() % 5));
        const uint8_t lcr = u.In(LCR);
        if (lcr & 0x80) continue;
        const uint8_t iir = u.In(IIR);
        EXPECT_EQ(kIds.count(iir & 0x0F), 1u) << int(iir);
        EXPECT_EQ(iir & 0x30, 0) << int(iir);
        const uint8_t lsr = u.In(LSR);
        if (lsr & 0x40) {
          EXPECT_TRUE(lsr & 0x20) << int(lsr);
        }
        EXPECT_EQ(u.In(IER) & 0xF0, 0);
        EXPECT_EQ(u.In(MCR) & 0xE0, 0);
      }
      u.Out(LCR, 0x03);
      u.Out(MCR, 0x03);
      EXPECT_EQ(u.pc().Run([] { pc::Halt(0); }), 0);
    }
  }
}

}  // namespace
