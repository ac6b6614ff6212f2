// The two 8259A interrupt controllers as the program programs them through
// ports 20h/21h and A0h/A1h, with requests driven straight onto IRQ lines.
#include <gtest/gtest.h>

#include <cstdint>
#include "platform/pc/interrupts.h"
#include "platform/pc/io_ports.h"
#include "platform/pc/pic.h"
#include "tests/support/test_pc.h"

namespace {

using testpc::TestPc;

constexpr unsigned kSource = 20;  // a device number no COM port uses

uint8_t ReadIsr(uint16_t command_port) {
  pc::PortOut(command_port, 0x0B);  // OCW3: read ISR
  const uint8_t isr = pc::PortIn(command_port);
  pc::PortOut(command_port, 0x0A);  // back to IRR
  return isr;
}

uint8_t ReadIrr(uint16_t command_port) {
  pc::PortOut(command_port, 0x0A);
  return pc::PortIn(command_port);
}

int Acknowledge() {
  uint8_t vector = 0;
  return pc::AcknowledgeInterrupt(&vector) ? vector : -1;
}

void Unmask(int irq) {
  if (irq >= 8) {
    pc::PortOut(0xA1, static_cast<uint8_t>(pc::PortIn(0xA1) & ~(1u << (irq - 8))));
    irq = 2;
  }
  pc::PortOut(0x21, static_cast<uint8_t>(pc::PortIn(0x21) & ~(1u << irq)));
}

// The processor keeps interrupts disabled, so that the requests stay with
// the controllers for the test to acknowledge.
class Pic : public ::testing::Test {
 protected:
  Pic() { pc::DisableInterrupts(); }
  TestPc pc;
};

TEST_F(Pic, StartsAsThePcBiosLeavesIt) {
  EXPECT_EQ(pc::PortIn(0x21), 0xB8);  // timer, keyboard, cascade, floppy open
  EXPECT_EQ(pc::PortIn(0xA1), 0xBE);
  EXPECT_EQ(ReadIrr(0x20), 0);
  EXPECT_EQ(ReadIsr(0x20), 0);
  EXPECT_EQ(ReadIsr(0xA0), 0);
  EXPECT_FALSE(pc::InterruptRequested());
  EXPECT_EQ(pc::IrqOfVector(0x08), 0);
  EXPECT_EQ(pc::IrqOfVector(0x0C), 4);
  EXPECT_EQ(pc::IrqOfVector(0x72), 10);
  EXPECT_EQ(pc::IrqOfVector(0x10), -1);
}

TEST_F(Pic, RequestIsLatchedOnTheRiseOfTheLineOnly) {
  Unmask(4);
  pc::SetIrqLine(4, kSource, true);
  EXPECT_EQ(ReadIrr(0x20), 0x10);
  EXPECT_EQ(Acknowledge(), 0x0C);
  EXPECT_EQ(ReadIrr(0x20), 0);
  EXPECT_EQ(ReadIsr(0x20), 0x10);
  pc::PortOut(0x20, 0x20);  // non-specific EOI
  EXPECT_EQ(ReadIsr(0x20), 0);
  // The line stayed high: no new edge, no new request.
  EXPECT_FALSE(pc::InterruptRequested());
  pc::SetIrqLine(4, kSource, true);
  EXPECT_FALSE(pc::InterruptRequested());
  // A fall and a rise make one.
  pc::SetIrqLine(4, kSource, false);
  pc::SetIrqLine(4, kSource, true);
  EXPECT_EQ(Acknowledge(), 0x0C);
}

TEST_F(Pic, LineDrivenByTwoDevicesIsHighWhileEitherDrivesIt) {
  Unmask(3);
  pc::SetIrqLine(3, 1, true);
  EXPECT_EQ(Acknowledge(), 0x0B);
  pc::PortOut(0x20, 0x20);
  pc::SetIrqLine(3, 2, true);  // already high: no edge
  pc::SetIrqLine(3, 1, false);
  EXPECT_FALSE(pc::InterruptRequested());
  pc::SetIrqLine(3, 2, false);
  pc::SetIrqLine(3, 1, true);
  EXPECT_TRUE(pc::InterruptRequested());
}

TEST_F(Pic, MaskedRequestStaysLatchedWhileTheLineIsHighAndComesOnUnmask) {
  pc::SetIrqLine(3, kSource, true);
  EXPECT_EQ(ReadIrr(0x20), 0x08);
  EXPECT_FALSE(pc::InterruptRequested());
  Unmask(3);
  EXPECT_TRUE(pc::InterruptRequested());
  EXPECT_EQ(Acknowledge(), 0x0B);
}

// 8259A, edge-triggered mode: the priority cell's request is the edge-sense
// latch AND the IR level, so IRR follows the line once the rise was seen,
// and a request whose line falls before the acknowledge is gone: masked or
// not, on either controller, and the second's through the cascade.
TEST_F(Pic, EdgeTriggeredRequestDropsWithTheLine) {
  pc::SetIrqLine(3, kSource, true);
  pc::SetIrqLine(3, kSource, false);  // gone again before anyone looked
  EXPECT_EQ(ReadIrr(0x20), 0x00);
  Unmask(3);
  EXPECT_FALSE(pc::InterruptRequested());
  EXPECT_EQ(Acknowledge(), -1);

  pc::SetIrqLine(3, kSource, true);
  EXPECT_EQ(ReadIrr(0x20), 0x08);
  EXPECT_TRUE(pc::InterruptRequested());
  pc::SetIrqLine(3, kSource, false);
  EXPECT_EQ(ReadIrr(0x20), 0x00);
  EXPECT_FALSE(pc::InterruptRequested());
  EXPECT_EQ(ReadIsr(0x20), 0x00);  // nothing went into service

  // A rise after the fall is a new request.
  pc::SetIrqLine(3, kSource, true);
  EXPECT_EQ(Acknowledge(), 0x0B);
  pc::PortOut(0x20, 0x20);

  // On the second controller, and the first's cascade input with it.
  Unmask(10);
  pc::SetIrqLine(10, kSource + 1, true);
  EXPECT_EQ(ReadIrr(0xA0), 0x04);
  EXPECT_EQ(ReadIrr(0x20), 0x04);
  pc::SetIrqLine(10, kSource + 1, false);
  EXPECT_EQ(ReadIrr(0xA0), 0x00);
  EXPECT_EQ(ReadIrr(0x20), 0x00);
  EXPECT_FALSE(pc::InterruptRequested());
}

TEST_F(Pic, PriorityAndNonSpecificEoiToTheHighestInService) {
  Unmask(3);
  Unmask(4);
  pc::SetIrqLine(4, kSource, true);
  pc::SetIrqLine(3, kSource + 1, true);
  EXPECT_EQ(Acknowledge(), 0x0B);  // IRQ 3 before IRQ 4
  // IRQ 4 waits while the higher IRQ 3 is in service; IRQ 1 does not.
  EXPECT_FALSE(pc::InterruptRequested());
  pc::SetIrqLine(1, kSource + 2, true);
  EXPECT_EQ(Acknowledge(), 0x09);
  EXPECT_EQ(ReadIsr(0x20), 0x0A);
  pc::PortOut(0x20, 0x20);
  EXPECT_EQ(ReadIsr(0x20), 0x08);  // IRQ 1 ended, IRQ 3 still in service
  EXPECT_FALSE(pc::InterruptRequested());
  pc::PortOut(0x20, 0x20);
  EXPECT_EQ(Acknowledge(), 0x0C);
  pc::PortOut(0x20, 0x63);  // specific EOI for IRQ 3: nothing there
  EXPECT_EQ(ReadIsr(0x20), 0x10);
  pc::PortOut(0x20, 0x64);
  EXPECT_EQ(ReadIsr(0x20), 0);
}

TEST_F(Pic, SecondControllerIsCascadedOnIrq2) {
  pc::SetIrqLine(10, kSource, true);
  EXPECT_EQ(ReadIrr(0xA0), 0x04);
  EXPECT_FALSE(pc::InterruptRequested());  // masked on the second controller
  pc::PortOut(0xA1, pc::PortIn(0xA1) & ~0x04);
  EXPECT_EQ(ReadIrr(0x20), 0x04);  // the cascade line rose
  EXPECT_EQ(Acknowledge(), 0x72);
  EXPECT_EQ(ReadIsr(0x20), 0x04);
  EXPECT_EQ(ReadIsr(0xA0), 0x04);
  // Another request on the second controller waits for both EOIs.
  pc::SetIrqLine(9, kSource + 1, true);
  pc::PortOut(0xA1, pc::PortIn(0xA1) & ~0x02);
  EXPECT_FALSE(pc::InterruptRequested());
  pc::PortOut(0xA0, 0x20);
  EXPECT_FALSE(pc::InterruptRequested());  // the first still has IRQ 2 in service
  pc::PortOut(0x20, 0x20);
  EXPECT_EQ(Acknowledge(), 0x71);
}

TEST_F(Pic, InitialisationWordsReprogramTheController) {
  pc::PortOut(0x20, 0x11);
  pc::PortOut(0x21, 0x50);  // vector base 50h
  pc::PortOut(0x21, 0x04);
  pc::PortOut(0x21, 0x01);
  EXPECT_EQ(pc::PortIn(0x21), 0x00);  // ICW1 cleared the mask
  pc::SetIrqLine(4, kSource, true);
  EXPECT_EQ(Acknowledge(), 0x54);
  EXPECT_EQ(pc::IrqOfVector(0x54), 4);
  EXPECT_EQ(pc::IrqOfVector(0x0C), -1);

  // Automatic EOI: nothing stays in service.
  pc::PortOut(0x20, 0x11);
  pc::PortOut(0x21, 0x08);
  pc::PortOut(0x21, 0x04);
  pc::PortOut(0x21, 0x03);
  pc::SetIrqLine(4, kSource, false);
  pc::SetIrqLine(4, kSource, true);
  EXPECT_EQ(Acknowledge(), 0x0C);
  EXPECT_EQ(ReadIsr(0x20), 0);
}

TEST_F(Pic, PollCommandAcknowledgesTheHighestRequest) {
  Unmask(4);
  pc::PortOut(0x20, 0x0C);
  EXPECT_EQ(pc::PortIn(0x20), 0x00);  // nothing requested
  pc::SetIrqLine(4, kSource, true);
  pc::PortOut(0x20, 0x0C);
  EXPECT_EQ(pc::PortIn(0x20), 0x84);
  EXPECT_EQ(ReadIsr(0x20), 0x10);
  EXPECT_FALSE(pc::InterruptRequested());
}

TEST_F(Pic, LevelTriggeredRequestFollowsTheLine) {
  pc::PortOut(0x20, 0x19);  // level-triggered
  pc::PortOut(0x21, 0x08);
  pc::PortOut(0x21, 0x04);
  pc::PortOut(0x21, 0x01);
  pc::SetIrqLine(5, kSource, true);
  EXPECT_EQ(Acknowledge(), 0x0D);
  pc::PortOut(0x20, 0x20);
  EXPECT_TRUE(pc::InterruptRequested());  // still high: asks again
  pc::SetIrqLine(5, kSource, false);
  EXPECT_FALSE(pc::InterruptRequested());
}

}  // namespace
