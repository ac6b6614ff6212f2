// The UART build's serial line as the door kit sees it: the port opened
// twice at start-up with the close options cleared and DTR and RTS raised,
// the caller's rate, output with the room test and the 100-tick wait, input,
// and the drain and close at the end of a session.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "doorkit/session/door_port.h"
#include "doorkit/session/door_records.h"
#include "doorkit/session/door_state.h"
#include "platform/pc/heap.h"
#include "platform/pc/interrupts.h"
#include "platform/pc/timer.h"
#include "serial/port/port_layer.h"
#include "serial/uart/uart_layer.h"
#include "tests/serial/uart_fixture.h"
#include "tests/support/test_pc.h"

namespace {

using testpc::Options;
using testpc::TestPc;

struct Session {
  bool local = false;
  int32_t connect_rate = 2400;
  int com = 2;                 // the configured port, where the caller is too
  const char* base_text = "0";
  uint8_t irq = 0;
  const char* vector_text = "0";
  size_t heap = 300000;
  std::vector<uartfix::ComChip> chips = {};
};

class UartDoorPort : public ::testing::Test {
 protected:
  void Start(const Session& s) {
    Options o = uartfix::UartOptions({2}, s.chips);
    o.heap_bytes = s.heap;
    // The old PC goes first: tearing one down detaches the machine.
    pc_.reset();
    pc_ = std::make_unique<TestPc>(o);
    ResetDoorState();
    uint8_t* config = Door.NodeConfig.bytes;
    SetU8(config, NodeConfigField::ComPortNumber, static_cast<uint8_t>(s.com));
    SetU8(config, NodeConfigField::UartIrq, s.irq);
    PutText(config, NodeConfigField::UartBaseText, s.base_text);
    PutText(config, NodeConfigField::UartVectorText, s.vector_text);
    SetI32(Door.DoorInfo.bytes, DoorInfoField::ConnectRate, s.connect_rate);
    SetFlag(Door.DoorInfo.bytes, DoorInfoField::LocalSession, s.local);
    pc_->Run([&] { SerialBackEndInit(); });
  }

  static void PutText(uint8_t* image, size_t offset, const std::string& text) {
    image[offset] = static_cast<uint8_t>(text.size());
    for (size_t i = 0; i < text.size(); ++i) image[offset + 1 + i] = static_cast<uint8_t>(text[i]);
  }

  bool ScreenShows(const std::string& text) const {
    for (int row = 1; row <= 25; ++row)
      if (pc_->Row(row).find(text) != std::string::npos) return true;
    return false;
  }

  std::vector<std::string> Events(const std::string& what) const {
    std::vector<std::string> found;
    for (const std::string& line : pc_->Trace()) {
      const std::string event = line.substr(line.find(' ') + 1);
      if (event.find(what) != std::string::npos) found.push_back(event);
    }
    return found;
  }

  std::unique_ptr<TestPc> pc_;
};

TEST(UartBanner, NamesTheBuild) {
  EXPECT_STREQ(KitBannerWords(), "Korvan DoorKit (Uart) v1.0 BETA");
  EXPECT_TRUE(CaptureClosedBeforeRecord());
  EXPECT_FALSE(SerialBackEndUsesFossilDriver());
}

TEST_F(UartDoorPort, SessionRunsOnTheSecondOpeningAtTheCallersRate) {
  Start({});
  EXPECT_EQ(pc_->Run([&] {
    const uint32_t free_before = pc::HeapFreeTotal();
    OpenSessionPort();
    ASSERT_NE(Door.ComPort, nullptr);
    EXPECT_EQ(Door.OpenStatus, 0);
    EXPECT_EQ(Door.PortIndex, 1);
    EXPECT_EQ(Door.ComPort->InSize, 1000);
    EXPECT_EQ(Door.ComPort->OutSize, 1000);
    EXPECT_EQ(Door.ComPort->Options & (RestoreOnClose | DropModemOnClose), 0);
    EXPECT_EQ(Door.ComPort->Rate, 2400u);
    EXPECT_EQ(pc::HeapFreeTotal(), free_before - (sizeof(PortRecord) + 7) / 8 * 8 - 2000);
    EXPECT_EQ(uartfix::Divisor(0x2F8), 48);
    EXPECT_EQ(uartfix::Reg(0x2F8, uart_reg::LineControl), 0x03);
    EXPECT_TRUE(pc_->Com(2).dtr);
    EXPECT_TRUE(pc_->Com(2).rts);
    EXPECT_EQ(OpenPorts[0], Door.ComPort);
    EXPECT_EQ(pc::GetIntVec(0x0B), uart::SlotEntry(1));
  }), -1);
  // DTR never dropped on the way: the first close kept the line.
  for (const std::string& e : Events("COM2 dtr")) EXPECT_EQ(e, "COM2 dtr 1 rts 1");
}

struct RateCase {
  int32_t connect_rate;
  uint16_t divisor;  // on the UART afterwards
};

TEST_F(UartDoorPort, CallersRates) {
  for (const RateCase& c : {RateCase{0, 12}, RateCase{57600, 2}, RateCase{115200, 1},
                            RateCase{109, 12}, RateCase{115201, 12}, RateCase{300, 384}}) {
    Start({.connect_rate = c.connect_rate});
    EXPECT_EQ(pc_->Run([&] {
      OpenSessionPort();
      EXPECT_EQ(uartfix::Divisor(0x2F8), c.divisor) << c.connect_rate;
      EXPECT_EQ(uartfix::Reg(0x2F8, uart_reg::LineControl), 0x03) << c.connect_rate;
    }), -1) << c.connect_rate;
  }
}

// A rate of 0 still sets the character format.
TEST_F(UartDoorPort, RateZeroStillSetsEightNoneOne) {
  Start({.connect_rate = 0});
  pc_->Run([&] {
    const uint16_t base = 0x2F8;
    pc::PortOut(base + 3, 0x1A);  // the BBS left 7E1
    OpenSessionPort();
    EXPECT_EQ(pc::PortIn(base + 3), 0x03);
  });
}

TEST_F(UartDoorPort, PortWithoutAUartEndsWithItsStatus) {
  Start({.com = 1});
  EXPECT_EQ(pc_->Run([&] { OpenSessionPort(); }), 0);
  EXPECT_TRUE(ScreenShows("\xFE Failed to open port: 8906"));
  EXPECT_EQ(Door.ComPort, nullptr);
}

TEST_F(UartDoorPort, ABaseWhereNothingAnswers) {
  Start({.base_text = "$2E0"});
  EXPECT_EQ(pc_->Run([&] { OpenSessionPort(); }), 0);
  EXPECT_TRUE(ScreenShows("\xFE Failed to open port: 8906"));
}

TEST_F(UartDoorPort, TooLittleMemoryForTheFirstOpening) {
  Start({.heap = 6000});
  EXPECT_EQ(pc_->Run([&] { OpenSessionPort(); }), 0);
  EXPECT_TRUE(ScreenShows("\xFE Failed to open port: 8"));
  EXPECT_FALSE(ScreenShows("\xFE Failed to open port: 89"));
}

// The node's own resources: a base and vector given as numbers, an IRQ.
TEST_F(UartDoorPort, ResourcesFromTheNodeConfiguration) {
  Start({.base_text = "$2A8", .irq = 5, .vector_text = "13",
         .chips = {{.com = 2, .uart = "16450", .base = 0x2A8, .irq = 5}}});
  pc_->Run([&] {
    OpenSessionPort();
    ASSERT_NE(Door.ComPort, nullptr);
    EXPECT_EQ(Door.ComPort->BaseAddress, 0x2A8);
    EXPECT_EQ(Door.ComPort->Irq, 5);
    EXPECT_EQ(Door.ComPort->Vector, 13);
    pc_->Com(2).Feed("r");
    ASSERT_TRUE(uartfix::RunUntil([] { return SessionCharReady(); }));
    EXPECT_EQ(SessionReceiveChar(), 'r');
  });
}

// Texts that are no numbers and an IRQ of 0 leave the port where the layer
// has it: COM2 at 2F8h on IRQ 3, vector 0Bh.
TEST_F(UartDoorPort, ResourcesThatAreNoNumbersKeepThePortsOwn) {
  Start({.base_text = "COM2", .irq = 0, .vector_text = "IRQ3"});
  pc_->Run([&] {
    OpenSessionPort();
    ASSERT_NE(Door.ComPort, nullptr);
    EXPECT_EQ(Door.ComPort->BaseAddress, 0x2F8);
    EXPECT_EQ(Door.ComPort->Irq, 3);
    EXPECT_EQ(Door.ComPort->Vector, 0x0B);
    EXPECT_EQ(pc::GetIntVec(0x0B), uart::SlotEntry(Door.ComPort->IsrSlot));
    pc_->Com(2).Feed("k");
    ASSERT_TRUE(uartfix::RunUntil([] { return SessionCharReady(); }));
    EXPECT_EQ(SessionReceiveChar(), 'k');
  });
}

TEST_F(UartDoorPort, LocalSessionOpensNothing) {
  Start({.local = true});
  pc_->Run([&] {
    const uint32_t free_before = pc::HeapFreeTotal();
    OpenSessionPort();
    SessionPortBeforeRecord();
    SessionPortAfterRecord();
    EXPECT_EQ(Door.ComPort, nullptr);
    EXPECT_EQ(pc::HeapFreeTotal(), free_before);
  });
  EXPECT_EQ(Events("COM2 line").size(), 1u);  // the start state alone
}

TEST_F(UartDoorPort, InputAndCarrier) {
  Start({});
  pc_->Run([&] {
    OpenSessionPort();
    EXPECT_TRUE(SessionCarrierPresent());
    pc_->Com(2).Feed("yo");
    ASSERT_TRUE(uartfix::RunUntil([] { return SessionCharReady(); }));
    EXPECT_EQ(SessionReceiveChar(), 'y');
    ASSERT_TRUE(uartfix::RunUntil([] { return SessionCharReady(); }));
    EXPECT_EQ(SessionReceiveChar(), 'o');
    EXPECT_FALSE(SessionCharReady());
    pc_->Com(2).SetCarrier(false);
    EXPECT_TRUE(uartfix::RunUntil([] { return !SessionCarrierPresent(); }));
  });
}

// Fills the session port's output queue with `fill`, then sends `c`: the
// ticks SessionSendChar took to find room for it or to give up.
uint32_t TicksToSendIntoAFullQueue(uint8_t fill, uint8_t c) {
  while (OutputReady(Door.ComPort)) SessionSendChar(fill);
  const uint32_t before = pc::BiosTicks();
  SessionSendChar(c);
  return pc::BiosTicks() - before;
}

TEST_F(UartDoorPort, OutputWaitsForRoomAtMostAHundredTicks) {
  Start({.connect_rate = 300});
  pc_->Com(2).paced = true;
  pc_->Run([&] {
    OpenSessionPort();
    // The queue is full: the next character waits for it to drain, at most
    // 100 ticks (1000 characters at 30 a second take longer), and then finds
    // room.
    const uint32_t waited_b = TicksToSendIntoAFullQueue('a', 'b');
    EXPECT_GE(waited_b, 100u);
    EXPECT_LE(waited_b, 103u);
    EXPECT_EQ(PortStatus, 0);
    // A line that takes nothing: 100 ticks, then the character is dropped.
    pc_->Com(2).refusing = true;
    uartfix::RunFor(200);
    const uint32_t waited = TicksToSendIntoAFullQueue('c', '!');
    EXPECT_GE(waited, 100u);
    EXPECT_LE(waited, 103u);
    EXPECT_EQ(PortStatus, 12921);
  });
  EXPECT_EQ(pc_->Com(2).Sent().find('!'), std::string::npos);
}

// A probe in the drain's wait: it drops the caller's carrier once the wait
// has gone on for a while, and never stops the wait itself.
testpc::MemoryLink* g_hangs_up = nullptr;
uint32_t g_hang_up_at = 0;
bool HangUpDuringTheWait() {
  if (g_hangs_up != nullptr && pc::BiosTicks() >= g_hang_up_at) {
    g_hangs_up->SetCarrier(false);
    g_hangs_up = nullptr;
  }
  return false;
}

// A carrier lost while output waits for room does not cut the wait short;
// the door sees the loss at its next look at the carrier.
TEST_F(UartDoorPort, CarrierLostWhileOutputWaitsIsSeenAfterTheWait) {
  Start({.connect_rate = 300});
  pc_->Com(2).paced = true;
  pc_->Run([&] {
    OpenSessionPort();
    while (OutputReady(Door.ComPort)) SessionSendChar('a');
    Door.ComPort->AbortCheck = HangUpDuringTheWait;
    const uint32_t before = pc::BiosTicks();
    g_hangs_up = &pc_->Com(2);
    g_hang_up_at = before + 20;
    SessionSendChar('b');
    Door.ComPort->AbortCheck = DefaultAbortCheck;
    EXPECT_EQ(g_hangs_up, nullptr);  // the carrier went during the wait
    EXPECT_GE(pc::BiosTicks() - before, 100u);
    EXPECT_EQ(PortStatus, 0);  // and the character found room after it
    EXPECT_FALSE(SessionCarrierPresent());
  });
}

TEST_F(UartDoorPort, ShutdownDrainsThenClosesKeepingTheLine) {
  Start({.connect_rate = 9600});
  pc_->Com(2).paced = true;
  pc_->Run([&] {
    const uint32_t free_before = pc::HeapFreeTotal();
    OpenSessionPort();
    for (char ch : std::string("goodbye")) SessionSendChar(static_cast<uint8_t>(ch));
    EXPECT_LT(pc_->Com(2).Sent().size(), 7u);
    SessionPortBeforeRecord();
    EXPECT_NE(Door.ComPort, nullptr);
    SessionPortAfterRecord();
    EXPECT_EQ(Door.ComPort, nullptr);
    EXPECT_TRUE(uartfix::RunUntil([this] { return pc_->Com(2).Sent() == "goodbye"; }));
    EXPECT_EQ(pc::HeapFreeTotal(), free_before);
    EXPECT_EQ(pc::GetIntVec(0x0B), pc::kBiosDefault);
    EXPECT_EQ(OpenPorts[0], nullptr);
  });
  EXPECT_TRUE(pc_->Com(2).dtr);
  EXPECT_TRUE(pc_->Com(2).rts);
}

}  // namespace
