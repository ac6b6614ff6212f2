// Opening and closing UART ports on the emulated PC: the chip types found,
// a base with no UART, the FIFO as the BBS left it, where COM3 and COM4 are
// on both machine classes, an IRQ on the second controller, the four
// interrupt slots, the heap blocks, and what closing leaves behind.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <utility>

#include "tests/serial/uart_fixture.h"

namespace {

using testpc::Options;
using uartfix::kCom1;
using uartfix::Reg;
using uartfix::SetReg;
using uartfix::UartTest;

size_t Rounded(size_t n) { return (n + 7) / 8 * 8; }

// The receive FIFO's trigger level as the chip runs it, 0 with the FIFO off:
// with interrupts off, characters come in one at a time until the
// identification reports received data; then they are read out again.
int TriggerLevel(testpc::MemoryLink& link, uint16_t base) {
  const uint16_t flags = pc::SaveFlagsAndDisable();
  const uint8_t ier = Reg(base, uart_reg::InterruptEnable);
  SetReg(base, uart_reg::InterruptEnable, 0x01);
  int level = 0;
  if (Reg(base, uart_reg::InterruptId) & 0xC0) {
    while (level <= 16 && (Reg(base, uart_reg::InterruptId) & 0x0F) != 0x04) {
      link.Feed("t");
      ++level;
    }
  }
  while (Reg(base, uart_reg::LineStatus) & 0x01) Reg(base, uart_reg::Data);
  SetReg(base, uart_reg::InterruptEnable, ier);
  pc::RestoreFlags(flags);
  return level;
}

struct ChipCase {
  const char* uart;
  uint8_t type;
  bool is_8250b;
};

void PrintTo(const ChipCase& c, std::ostream* os) { *os << c.uart; }


class Detection : public UartTest, public ::testing::WithParamInterface<ChipCase> {};

TEST_P(Detection, FindsTheChipAndOpensOnIt) {
  const ChipCase& c = GetParam();
  StartWithPorts({1}, {{.com = 1, .uart = c.uart}});
  Run([&] {
    EXPECT_EQ(uart::DetectUartType(kCom1, true), c.type) << PortTypeNames[c.type];
    // The BBS's FIFO (off) stays off after the test.
    EXPECT_EQ(Reg(kCom1, uart_reg::InterruptId) & 0xC0, 0);
    PortRecord* port = nullptr;
    ASSERT_EQ(OpenPort(port, 0, 100, 100), 0);
    EXPECT_EQ(port->Is8250B, c.is_8250b);
    // As found: 9600 bit/s, 8N1, DTR and RTS up.
    EXPECT_EQ(port->Rate, 9600u);
    EXPECT_EQ(port->DataBits, 8);
    EXPECT_EQ(port->Parity, 0);
    EXPECT_EQ(port->StopBits, 1);
    EXPECT_EQ(port->LineControl, 0);
    EXPECT_EQ(port->ModemControl, 0x0B);  // DTR, RTS and now OUT2
    // The type detection and the opening never take DTR or RTS off the
    // line (no loop-back test), so the caller is never hung up by them.
    EXPECT_TRUE(Com(1).dtr);
    EXPECT_TRUE(Com(1).rts);
    for (const char* event : {"COM1 dtr 0 rts 0", "COM1 dtr 0 rts 1", "COM1 dtr 1 rts 0"})
      EXPECT_FALSE(Traced(event)) << event;
    EXPECT_EQ(port->IerValue, 13);
    EXPECT_EQ(Reg(kCom1, uart_reg::InterruptEnable), 13);
    EXPECT_EQ(port->Options, 119);
    // A character in and one out, through the interrupt handler.
    Com(1).Feed("k");
    ASSERT_TRUE(uartfix::RunUntil([&] { return CharReady(port); }));
    uint8_t ch = 0;
    EXPECT_EQ(ReceiveChar(port, ch), 0);
    EXPECT_EQ(ch, 'k');
    EXPECT_EQ(SendChar(port, 'o'), 0);
    EXPECT_EQ(SendChar(port, 'k'), 0);
    ASSERT_TRUE(uartfix::RunUntil([&] { return Com(1).Sent() == "ok"; }));
    EXPECT_TRUE(uartfix::RunUntil([&] { return port->TxIdle && !port->TxIntOn; }));
    EXPECT_EQ(ClosePort(port), 0);
    EXPECT_EQ(port, nullptr);
  });
}

INSTANTIATE_TEST_SUITE_P(Chips, Detection,
                         ::testing::Values(ChipCase{"8250b", 1, true}, ChipCase{"16450", 2, false},
                                           ChipCase{"16550", 3, false},
                                           ChipCase{"16550a", 4, false}),
                         [](const auto& info) { return std::string(info.param.uart); });

TEST_F(UartTest, NoUartAtTheBase) {
  StartWithPorts({1});
  Run([&] {
    EXPECT_EQ(uart::DetectUartType(0x2F8, true), 0);
    const uint32_t free_before = pc::HeapFreeTotal();
    PortRecord* port = nullptr;
    EXPECT_EQ(OpenPort(port, 1, 2148, 4096), PortNoUart);
    EXPECT_EQ(port, nullptr);
    EXPECT_EQ(pc::HeapFreeTotal(), free_before);
    EXPECT_FALSE(IsrSlotTaken(1));
    // A base moved to where nothing answers, and a port beyond COM8.
    SetPortResources(0, 0x2E0, 0, 0);
    EXPECT_EQ(OpenPort(port, 0, 100, 100), PortNoUart);
    EXPECT_EQ(OpenPort(port, 8, 100, 100), PortNoUart);
    EXPECT_EQ(OpenPort(port, 255, 100, 100), PortNoUart);
    EXPECT_EQ(pc::HeapFreeTotal(), free_before);
  });
}

TEST_F(UartTest, QueueSizesOutsideTheirRangeAreRefused) {
  StartWithPorts({1});
  Run([&] {
    PortRecord* port = nullptr;
    for (auto [in, out] : {std::pair<uint16_t, uint16_t>{9, 100}, {100, 9}, {65522, 100},
                           {100, 65522}}) {
      EXPECT_EQ(OpenPort(port, 0, in, out), PortBadSize) << in << " " << out;
      EXPECT_EQ(port, nullptr);
    }
    EXPECT_EQ(OpenPort(port, 0, 10, 10), 0);
    ClosePort(port);
  });
}

TEST_F(UartTest, RecordAndQueuesComeFromTheHeap) {
  StartWithPorts({1}, {}, false, 8000);
  Run([&] {
    const uint32_t free_before = pc::HeapFreeTotal();
    PortRecord* port = nullptr;
    ASSERT_EQ(OpenPort(port, 0, 1000, 1000), 0);
    EXPECT_EQ(pc::HeapFreeTotal(), free_before - Rounded(sizeof(PortRecord)) - 2000);
    EXPECT_EQ(port->InEnd - port->InBuffer, 1000);
    EXPECT_EQ(port->OutEnd - port->OutBuffer, 1000);
    ClosePort(port);
    EXPECT_EQ(pc::HeapFreeTotal(), free_before);
    // The door's first opening does not fit in this heap: nothing is kept.
    EXPECT_EQ(OpenPort(port, 0, 2148, 6000), PortNoMemory);
    EXPECT_EQ(port, nullptr);
    EXPECT_EQ(pc::HeapFreeTotal(), free_before);
    EXPECT_EQ(OpenPorts[0], nullptr);
  });
}

// ---------------------------------------------------------------- FIFO

TEST_F(UartTest, FifoLeftOnStaysOnAndOffStaysOff) {
  StartWithPorts({1});
  Run([&] {
    SetReg(kCom1, uart_reg::FifoControl, 0x81);  // an earlier program's FIFO, trigger 8
    PortRecord* port = nullptr;
    ASSERT_EQ(OpenPort(port, 0, 100, 100), 0);
    EXPECT_EQ(Reg(kCom1, uart_reg::InterruptId) & 0xC0, 0xC0);
    EXPECT_EQ(port->SavedState.FifoState & 0xC0, 0xC0);
    EXPECT_EQ(TriggerLevel(Com(1), kCom1), 14);  // the type test's own level
    // Characters that arrive together are all taken in one interrupt.
    Com(1).Feed("fifo");
    ASSERT_TRUE(uartfix::RunUntil([&] { return port->InCount == 4; }));
    // Closing with the UART's state put back: the FIFO is on again.
    SetReg(kCom1, uart_reg::FifoControl, 0x00);
    ClosePort(port);
    EXPECT_EQ(Reg(kCom1, uart_reg::InterruptId) & 0xC0, 0xC0);
    EXPECT_EQ(TriggerLevel(Com(1), kCom1), 8);

    SetReg(kCom1, uart_reg::FifoControl, 0x00);
    ASSERT_EQ(OpenPort(port, 0, 100, 100), 0);
    EXPECT_EQ(Reg(kCom1, uart_reg::InterruptId) & 0xC0, 0);
    EXPECT_EQ(port->SavedState.FifoState & 0xC0, 0);
    EXPECT_EQ(TriggerLevel(Com(1), kCom1), 0);
    Com(1).Feed("nofifo");
    ASSERT_TRUE(uartfix::RunUntil([&] { return port->InCount == 6; }));
    ClosePort(port);
    EXPECT_EQ(Reg(kCom1, uart_reg::InterruptId) & 0xC0, 0);
  });
}

TEST(SetFifoLevels, ControlValueByTriggerLevel) {
  // Checked on the chip: after SetFifo the FIFO is on or off as asked, at
  // the highest of the chip's levels 1, 4, 8 and 14 not above the one asked.
  testpc::TestPc t(uartfix::UartOptions({1}));
  t.Run([&] {
    const std::pair<uint8_t, int> levels[] = {{0, 1},  {1, 1},  {3, 1},   {4, 4},  {7, 4},
                                              {8, 8},  {13, 8}, {14, 14}, {200, 14}};
    for (auto [level, runs_at] : levels) {
      uart::SetFifo(kCom1, true, level);
      EXPECT_EQ(Reg(kCom1, uart_reg::InterruptId) & 0xC0, 0xC0) << int(level);
      EXPECT_EQ(TriggerLevel(t.Com(1), kCom1), runs_at) << int(level);
      uart::SetFifo(kCom1, false, level);
      EXPECT_EQ(Reg(kCom1, uart_reg::InterruptId) & 0xC0, 0) << int(level);
    }
  });
}

// ---------------------------------------------------------------- COM3 and COM4

struct LayoutCase {
  const char* name;
  bool ps2;
  int com;
  uint16_t base;
  uint8_t irq, vector;
};

void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.name; }


class Com34 : public UartTest, public ::testing::WithParamInterface<LayoutCase> {};

TEST_P(Com34, TheMachinesLayoutWinsOverTheResources) {
  const LayoutCase& c = GetParam();
  StartWithPorts({c.com}, {}, c.ps2);
  Run([&] {
    EXPECT_EQ(uart::IsPS2(), c.ps2);
    const uint8_t n = static_cast<uint8_t>(c.com - 1);
    SetPortResources(static_cast<int8_t>(n), 0x1234, 7, 0x0F);
    PortRecord* port = nullptr;
    ASSERT_EQ(OpenPort(port, n, 100, 100), 0);
    EXPECT_EQ(port->BaseAddress, c.base);
    EXPECT_EQ(port->Irq, c.irq);
    EXPECT_EQ(port->Vector, c.vector);
    EXPECT_EQ(PortBases[n], c.base);
    EXPECT_EQ(pc::GetIntVec(c.vector), uart::SlotEntry(1));
    EXPECT_EQ(pc::PortIn(0x21) & (1 << c.irq), 0);
    Com(c.com).Feed("3");
    EXPECT_TRUE(uartfix::RunUntil([&] { return CharReady(port); }));
    ClosePort(port);
    EXPECT_EQ(pc::GetIntVec(c.vector), pc::kBiosDefault);
  });
}

INSTANTIATE_TEST_SUITE_P(
    Machines, Com34,
    ::testing::Values(LayoutCase{"Com3OnAnAt", false, 3, 0x3E8, 4, 0x0C},
                      LayoutCase{"Com4OnAnAt", false, 4, 0x2E8, 3, 0x0B},
                      LayoutCase{"Com3OnAPs2", true, 3, 0x3220, 3, 0x0B},
                      LayoutCase{"Com4OnAPs2", true, 4, 0x3228, 3, 0x0B}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(UartTest, Com34LayoutSettingOverridesTheMachine) {
  StartWithPorts({3}, {}, true);
  Run([&] {
    Com34Layout = 1;  // always the AT layout: nothing answers at 3E8h on this PS/2
    PortRecord* port = nullptr;
    EXPECT_EQ(OpenPort(port, 2, 100, 100), PortNoUart);
    EXPECT_EQ(PortBases[2], 0x3E8);
    Com34Layout = 0;
    EXPECT_EQ(OpenPort(port, 2, 100, 100), 0);
    EXPECT_EQ(port->BaseAddress, 0x3220);
    ClosePort(port);
  });
}

TEST_F(UartTest, ResourcesOfOtherPortsAreTakenAsGiven) {
  StartWithPorts({1}, {{.com = 1, .uart = "16550a", .base = 0x2A0, .irq = 5}});
  Run([&] {
    SetPortResources(0, 0x2A0, 5, 0x0D);
    PortRecord* port = nullptr;
    ASSERT_EQ(OpenPort(port, 0, 100, 100), 0);
    EXPECT_EQ(port->BaseAddress, 0x2A0);
    EXPECT_EQ(port->Irq, 5);
    EXPECT_EQ(pc::GetIntVec(0x0D), uart::SlotEntry(1));
    Com(1).Feed("5");
    EXPECT_TRUE(uartfix::RunUntil([&] { return CharReady(port); }));
    ClosePort(port);
    // Zeros keep what is there.
    SetPortResources(0, 0, 0, 0);
    EXPECT_EQ(PortBases[0], 0x2A0);
    EXPECT_EQ(PortIrqs[0], 5);
    EXPECT_EQ(PortVectors[0], 0x0D);
  });
}

// ---------------------------------------------------------------- second controller

TEST_F(UartTest, IrqTenIsServedThroughTheSecondController) {
  StartWithPorts({1}, {{.com = 1, .uart = "16550a", .base = 0, .irq = 10}});
  Run([&] {
    SetPortResources(0, 0, 10, 0x72);
    PortRecord* port = nullptr;
    ASSERT_EQ(OpenPort(port, 0, 100, 100), 0);
    EXPECT_NE(port->Options & SlavePic, 0);
    EXPECT_EQ(pc::PortIn(0xA1) & 0x04, 0);  // IRQ 10 unmasked
    EXPECT_EQ(pc::PortIn(0x21) & 0x04, 0);  // and the cascade
    EXPECT_EQ(pc::GetIntVec(0x72), uart::SlotEntry(1));
    // One character after another: each interrupt's end reached both
    // controllers, or the second would never come.
    for (char c : std::string("abc")) {
      Com(1).Feed(std::string(1, c));
      ASSERT_TRUE(uartfix::RunUntil([&] { return CharReady(port); })) << c;
      uint8_t got = 0;
      ReceiveChar(port, got);
      EXPECT_EQ(got, c);
    }
    SendChar(port, 'z');
    EXPECT_TRUE(uartfix::RunUntil([&] { return Com(1).Sent() == "z"; }));
    // Options cleared by the door cannot clear the controller bit.
    ClearPortOptions(port, 0xFFFF);
    EXPECT_EQ(port->Options, SlavePic);
    ClosePort(port);
    EXPECT_NE(pc::PortIn(0xA1) & 0x04, 0);
    EXPECT_EQ(pc::GetIntVec(0x72), pc::kBiosDefault);
  });
}

// ---------------------------------------------------------------- slots

TEST_F(UartTest, AFifthPortIsRefused) {
  StartWithPorts({1, 2, 3, 4, 5, 6});
  Run([&] {
    PortRecord* ports[5] = {};
    for (uint8_t n = 0; n < 4; ++n) {
      ASSERT_EQ(OpenPort(ports[n], n, 100, 100), 0) << int(n);
      EXPECT_EQ(ports[n]->IsrSlot, n + 1);
      EXPECT_EQ(ports[n]->TableEntry, n + 1);
      EXPECT_EQ(OpenPorts[n], ports[n]);
    }
    const uint32_t free_before = pc::HeapFreeTotal();
    EXPECT_EQ(OpenPort(ports[4], 4, 100, 100), PortNoFreeSlot);
    EXPECT_EQ(ports[4], nullptr);
    EXPECT_EQ(pc::HeapFreeTotal(), free_before);
    EXPECT_EQ(OpenPorts[4], nullptr);
    // A slot given back is taken again, with its entry.
    ClosePort(ports[1]);
    EXPECT_FALSE(IsrSlotTaken(2));
    EXPECT_EQ(OpenPorts[1], nullptr);
    ASSERT_EQ(OpenPort(ports[4], 5, 100, 100), 0);
    EXPECT_EQ(ports[4]->IsrSlot, 2);
    EXPECT_EQ(ports[4]->TableEntry, 2);
    for (PortRecord*& p : ports) ClosePort(p);
    for (uint8_t slot = 1; slot <= 4; ++slot) EXPECT_FALSE(IsrSlotTaken(slot));
  });
}

// ---------------------------------------------------------------- closing

TEST_F(UartTest, ClosingWithTheOptionsOfOpening) {
  StartWithPorts({1});
  Run([&] {
    PortRecord* port = nullptr;
    ASSERT_EQ(OpenPort(port, 0, 100, 100), 0);
    SetLineParams(port, 2400, 2, 7, 1);
    ClosePort(port);
    // The state as found is back, and then DTR and RTS are dropped.
    EXPECT_EQ(uartfix::Divisor(kCom1), 12);
    EXPECT_EQ(Reg(kCom1, uart_reg::LineControl), 0x03);
    EXPECT_EQ(Reg(kCom1, uart_reg::ModemControl), 0);
    EXPECT_FALSE(Com(1).dtr);
    EXPECT_EQ(pc::GetIntVec(0x0C), pc::kBiosDefault);
  });
}

TEST_F(UartTest, ClosingWithTheDoorsOptionsKeepsTheLine) {
  StartWithPorts({1});
  Run([&] {
    PortRecord* port = nullptr;
    ASSERT_EQ(OpenPort(port, 0, 100, 100), 0);
    ClearPortOptions(port, RestoreOnClose | DropModemOnClose);
    SetLineParams(port, 2400, 0, 8, 1);
    SetDTR(port, true);
    SetRTS(port, true);
    ClosePort(port);
    EXPECT_EQ(uartfix::Divisor(kCom1), 48);
    EXPECT_EQ(Reg(kCom1, uart_reg::ModemControl), 0x03);  // DTR, RTS; OUT2 off
    EXPECT_TRUE(Com(1).dtr);
    EXPECT_TRUE(Com(1).rts);
    EXPECT_EQ(pc::GetIntVec(0x0C), pc::kBiosDefault);
    EXPECT_EQ(Reg(kCom1, uart_reg::InterruptEnable), 0);
  });
}

TEST_F(UartTest, ClosingNoPortDoesNothing) {
  StartWithPorts({1});
  Run([&] {
    PortRecord* port = nullptr;
    PortStatus = 5;
    EXPECT_EQ(ClosePort(port), 0);
  });
}

TEST_F(UartTest, OpenPortFullSetsTheLineAndTheModem) {
  StartWithPorts({1});
  Run([&] {
    PortRecord* port = nullptr;
    ASSERT_EQ(OpenPortFull(port, 0, 19200, 0, 8, 1, 100, 100, 1 | 2 | 4), 0);
    EXPECT_EQ(uartfix::Divisor(kCom1), 6);
    EXPECT_EQ(port->Options, 7);
    EXPECT_FALSE(Com(1).dtr);  // RaiseModemOnOpen not given
    ClosePort(port);
    const uint32_t free_before = pc::HeapFreeTotal();
    EXPECT_EQ(OpenPortFull(port, 0, 100, 0, 8, 1, 100, 100, 119), 18903);
    EXPECT_EQ(port, nullptr);
    EXPECT_EQ(OpenPorts[0], nullptr);
    EXPECT_FALSE(IsrSlotTaken(1));
    EXPECT_EQ(pc::HeapFreeTotal(), free_before);
    EXPECT_EQ(pc::GetIntVec(0x0C), pc::kBiosDefault);
  });
}

}  // namespace
