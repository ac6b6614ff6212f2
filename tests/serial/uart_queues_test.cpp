// The UART layer's queues and interrupt handler on the emulated chips: the
// transmitter fed by interrupt, a small receive queue overflowing, line errors
// one per call, XON/XOFF both ways, the look-ahead, flushing, and the
// hardware flow-control setters.
#include <gtest/gtest.h>

#include <string>

#include "tests/serial/uart_fixture.h"

namespace {

using uartfix::kCom1;
using uartfix::Reg;
using uartfix::UartTest;

class Queues : public UartTest {
 protected:
  // COM1 open with the given queue sizes, inside a Run of the test's body.
  void WithPort(uint16_t in_size, uint16_t out_size, const std::function<void(PortRecord*)>& body,
                const char* chip = "16550a") {
    StartWithPorts({1}, {{.com = 1, .uart = chip}});
    Run([&] {
      PortRecord* port = nullptr;
      ASSERT_EQ(OpenPort(port, 0, in_size, out_size), 0);
      body(port);
      ClosePort(port);
    });
  }
  std::string Receive(PortRecord* port, size_t n) {
    std::string got;
    for (size_t i = 0; i < n; ++i) {
      uint8_t ch = 0;
      ReceiveChar(port, ch);
      got += static_cast<char>(ch);
    }
    return got;
  }
};

TEST_F(Queues, SendCharOnAnIdlePortGoesToTheChipAtOnce) {
  StartWithPorts({1});
  Com(1).paced = true;
  Run([&] {
    PortRecord* port = nullptr;
    ASSERT_EQ(OpenPort(port, 0, 100, 100), 0);
    SetLineParams(port, 2400, 0, 8, 1);
    EXPECT_TRUE(port->TxIdle);
    EXPECT_EQ(SendChar(port, 'a'), 0);
    EXPECT_EQ(port->OutCount, 0);  // taken by the chip, not queued
    // The next waits in the chip's holding register while the first is
    // shifted out, with the transmit interrupt on to feed what follows.
    EXPECT_EQ(SendChar(port, 'b'), 0);
    EXPECT_EQ(SendChar(port, 'c'), 0);
    EXPECT_TRUE(port->TxIntOn);
    EXPECT_FALSE(port->TxIdle);
    EXPECT_EQ(Reg(kCom1, uart_reg::InterruptEnable), 0x0F);
    // The interrupt that finds the queue empty turns it off again.
    EXPECT_TRUE(uartfix::RunUntil([&] { return Com(1).Sent() == "abc" && !port->TxIntOn; }));
    EXPECT_TRUE(port->TxIdle);
    EXPECT_EQ(Reg(kCom1, uart_reg::InterruptEnable), 0x0D);
    ClosePort(port);
  });
}

TEST_F(Queues, AFullTransmitQueueDropsTheCharacter) {
  StartWithPorts({1});
  Com(1).refusing = true;
  Com(1).paced = true;
  Run([&] {
    PortRecord* port = nullptr;
    ASSERT_EQ(OpenPort(port, 0, 10, 10), 0);
    std::string sent;
    for (int i = 0; i < 40 && port->OutCount < port->OutSize; ++i) {
      EXPECT_EQ(SendChar(port, static_cast<uint8_t>('a' + i)), 0);
      sent += static_cast<char>('a' + i);
    }
    ASSERT_EQ(port->OutCount, 10);
    EXPECT_FALSE(TransmitReady(port));
    EXPECT_FALSE(OutputReady(port));
    EXPECT_EQ(SendChar(port, '!'), 12921);
    EXPECT_EQ(port->OutCount, 10);
    Com(1).refusing = false;
    ASSERT_TRUE(uartfix::RunUntil([&] { return Com(1).Sent().size() == sent.size(); }));
    EXPECT_EQ(Com(1).Sent(), sent);  // in order, without the dropped one
    EXPECT_TRUE(OutputReady(port));
    ClosePort(port);
  });
}

TEST_F(Queues, TransmitQueueWrapsAroundInOrder) {
  WithPort(100, 16, [this](PortRecord* port) {
    std::string all;
    for (int round = 0; round < 5; ++round) {
      std::string part;
      for (int i = 0; i < 13; ++i) part += static_cast<char>('A' + (round * 13 + i) % 26);
      for (char c : part) ASSERT_EQ(SendChar(port, static_cast<uint8_t>(c)), 0);
      all += part;
      ASSERT_TRUE(uartfix::RunUntil([&] { return Com(1).Sent() == all; })) << round;
    }
    EXPECT_TRUE(port->OutHead >= port->OutBuffer && port->OutHead < port->OutEnd);
  });
}

// The smallest queue, filled: the eleventh character is counted, the first
// ten stay in order, and the loss is reported once by the next ReceiveChar.
class SmallQueue : public Queues, public ::testing::WithParamInterface<const char*> {};

TEST_P(SmallQueue, OverflowIsCountedAndReported) {
  WithPort(
      10, 10,
      [this](PortRecord* port) {
        Com(1).Feed("0123456789X");
        ASSERT_TRUE(uartfix::RunUntil([&] { return port->OverflowCount == 1; }));
        EXPECT_EQ(port->InCount, 10);
        uint8_t ch = 0;
        EXPECT_EQ(ReceiveChar(port, ch), 12921);
        EXPECT_EQ(ch, '0');
        EXPECT_EQ(port->OverflowCount, 0);
        EXPECT_EQ(ReceiveChar(port, ch), 0);
        EXPECT_EQ(ch, '1');
        EXPECT_EQ(Receive(port, 8), "23456789");
        EXPECT_FALSE(CharReady(port));
        EXPECT_EQ(ReceiveChar(port, ch), 2922);
        EXPECT_EQ(ch, 255);
      },
      GetParam());
}

INSTANTIATE_TEST_SUITE_P(Chips, SmallQueue, ::testing::Values("16550a", "8250b"));

// What the handler gathered, reported one code per call: a line error first
// (overrun before parity before framing; the report clears the line's error
// bits), the queue's overflow at a later call.
TEST_F(Queues, LineErrorsAreReportedOnePerCall) {
  struct Case {
    uint8_t line_bits;
    uint16_t overflow;
    std::vector<uint16_t> codes;
  } cases[] = {
      {0x0E, 3, {12901, 12921, 0}}, {0x04, 0, {12902, 0}}, {0x08, 1, {12903, 12921, 0}},
      {0x0C, 0, {12902, 0}},         {0x00, 2, {12921, 0}}, {0x00, 0, {0, 0}},
  };
  WithPort(100, 100, [&](PortRecord* port) {
    for (const Case& c : cases) {
      const std::string text = "abc";
      Com(1).Feed(text);
      ASSERT_TRUE(uartfix::RunUntil([&] { return port->InCount == 3; }));
      const uint16_t flags = pc::SaveFlagsAndDisable();
      port->LineStatus |= c.line_bits;
      port->OverflowCount = c.overflow;
      pc::RestoreFlags(flags);
      for (size_t i = 0; i < 3; ++i) {
        uint8_t ch = 0;
        const uint16_t expected = i < c.codes.size() ? c.codes[i] : 0;
        EXPECT_EQ(ReceiveChar(port, ch), expected) << int(c.line_bits) << " call " << i;
        EXPECT_EQ(ch, text[i]);  // the errors belong to the line, not the character
      }
      EXPECT_EQ(port->LineStatus & 0x0E, 0);
      EXPECT_EQ(port->OverflowCount, 0);
    }
  });
}

// A caller faster than the door reads: with pace the chip overruns while
// interrupts are off, and the loss is counted and reported, not a crash.
TEST_F(Queues, OverrunOnAPacedLineIsReported) {
  StartWithPorts({1}, {{.com = 1, .uart = "16450"}});
  Com(1).paced = true;
  Run([&] {
    PortRecord* port = nullptr;
    ASSERT_EQ(OpenPort(port, 0, 100, 100), 0);
    SetLineParams(port, 9600, 0, 8, 1);
    Com(1).Feed("0123456789");
    const uint16_t flags = pc::SaveFlagsAndDisable();
    uartfix::RunFor(100);  // ten characters' time with nobody taking them
    pc::RestoreFlags(flags);
    ASSERT_TRUE(uartfix::RunUntil([&] { return CharReady(port); }));
    uartfix::RunFor(20);
    uint8_t ch = 0;
    EXPECT_EQ(ReceiveChar(port, ch), 12901);
    EXPECT_LT(port->InCount + 1, 10);  // some were lost in the chip
    ClosePort(port);
  });
}

// A caller sending much faster than the door reads, on a paced line: what
// does not fit in the queue is lost and counted, nothing else is lost, and
// the order of what is kept holds.
TEST_F(Queues, FloodFasterThanTheDoorReadsLosesOnlyWhatTheQueueCannotHold) {
  StartWithPorts({1});
  Com(1).paced = true;
  Run([&] {
    PortRecord* port = nullptr;
    ASSERT_EQ(OpenPort(port, 0, 100, 100), 0);
    SetLineParams(port, 38400, 0, 8, 1);
    std::string flood;
    for (int i = 0; i < 2000; ++i) flood += static_cast<char>('0' + i % 10);
    Com(1).Feed(flood);
    std::string kept;
    size_t lost = 0;
    int overruns = 0;
    // One character every 2 ms; the line brings one every 0.26 ms.
    for (int polls = 0; polls < 20000 && kept.size() + lost < flood.size(); ++polls) {
      const uint16_t overflowed = port->OverflowCount;
      if (CharReady(port)) {
        uint8_t ch = 0;
        const uint16_t status = ReceiveChar(port, ch);
        if (status == 12921) lost += overflowed;
        if (status == 12901) ++overruns;
        kept += static_cast<char>(ch);
      }
      pc::DelayMs(2);
    }
    lost += port->OverflowCount;
    EXPECT_EQ(overruns, 0);  // the handler kept up with the chip
    EXPECT_EQ(kept.size() + lost, flood.size());
    EXPECT_GT(lost, 1000u);
    // What was kept is in the order it came: each character follows the one
    // before it, or skips what was lost.
    EXPECT_EQ(kept.substr(0, 100), flood.substr(0, 100));
    ClosePort(port);
  });
}

TEST_F(Queues, PeekLooksWithoutTaking) {
  WithPort(10, 10, [this](PortRecord* port) {
    // Wrap the queue's tail first.
    Com(1).Feed("wxyz");
    ASSERT_TRUE(uartfix::RunUntil([&] { return port->InCount == 4; }));
    Receive(port, 4);
    Com(1).Feed("abcdefgh");
    ASSERT_TRUE(uartfix::RunUntil([&] { return port->InCount == 8; }));
    uint8_t ch = 0;
    EXPECT_EQ(PeekChar(port, ch, 1), 0);
    EXPECT_EQ(ch, 'a');
    EXPECT_EQ(PeekChar(port, ch, 8), 0);
    EXPECT_EQ(ch, 'h');  // the newest, across the wrap
    EXPECT_EQ(PeekChar(port, ch, 9), 2922);
    EXPECT_EQ(ch, 255);
    EXPECT_EQ(PeekChar(port, ch, 0), 18904);
    EXPECT_EQ(port->InCount, 8);
    EXPECT_EQ(Receive(port, 8), "abcdefgh");
  });
}

TEST_F(Queues, BufferStatusAndFlush) {
  StartWithPorts({1});
  Com(1).refusing = true;
  Com(1).paced = true;
  Run([&] {
    PortRecord* port = nullptr;
    ASSERT_EQ(OpenPort(port, 0, 50, 40), 0);
    Com(1).Feed("12345");
    ASSERT_TRUE(uartfix::RunUntil([&] { return port->InCount == 5; }));
    for (int i = 0; i < 20; ++i) SendChar(port, 'o');
    uint16_t in_free = 0, out_free = 0, in_used = 0, out_used = 0;
    BufferStatus(port, in_free, out_free, in_used, out_used);
    EXPECT_EQ(in_used, 5);
    EXPECT_EQ(in_free, 45);
    EXPECT_EQ(out_used + out_free, 40);
    EXPECT_GE(out_used, 17);
    EXPECT_EQ(OutputFree(port), out_free);
    FlushQueues(port, true, false);
    EXPECT_FALSE(CharReady(port));
    EXPECT_GT(port->OutCount, 0);
    FlushQueues(port, false, true);
    EXPECT_EQ(port->OutCount, 0);
    Com(1).refusing = false;
    uartfix::RunFor(100);
    EXPECT_LE(Com(1).Sent().size(), 3u);  // only what the chip already held
    ClosePort(port);
  });
}

// ---------------------------------------------------------------- XON/XOFF

TEST_F(Queues, XoffFromTheCallerHoldsTransmissionUntilXon) {
  WithPort(100, 100, [this](PortRecord* port) {
    EXPECT_EQ(SetSoftwareFlow(port, true, 0, 0, 2), 0);
    EXPECT_EQ(SoftwareFlowState(port), 1);
    Com(1).Feed("\x13");
    ASSERT_TRUE(uartfix::RunUntil([&] { return port->RemoteXoff; }));
    EXPECT_EQ(SoftwareFlowState(port), 2);
    for (char c : std::string("held")) SendChar(port, static_cast<uint8_t>(c));
    uartfix::RunFor(50);
    EXPECT_EQ(Com(1).Sent(), "");
    EXPECT_EQ(port->OutCount, 4);
    Com(1).Feed("\x11");
    ASSERT_TRUE(uartfix::RunUntil([&] { return Com(1).Sent() == "held"; }));
    EXPECT_FALSE(port->RemoteXoff);
    EXPECT_EQ(SoftwareFlowState(port), 1);
    EXPECT_FALSE(CharReady(port));  // neither was stored
    // Other characters are stored as usual.
    Com(1).Feed("k");
    EXPECT_TRUE(uartfix::RunUntil([&] { return CharReady(port); }));
  });
}

TEST_F(Queues, ResumeReleasesAHeldTransmitter) {
  WithPort(100, 100, [this](PortRecord* port) {
    SetSoftwareFlow(port, true, 0, 0, 2);
    Com(1).Feed("\x13");
    ASSERT_TRUE(uartfix::RunUntil([&] { return port->RemoteXoff; }));
    SendChar(port, 'r');
    uartfix::RunFor(20);
    EXPECT_EQ(Com(1).Sent(), "");
    SetFlowChars(port, 1, 1, true);  // equal characters change nothing
    EXPECT_EQ(port->XonChar, 17);
    EXPECT_TRUE(uartfix::RunUntil([&] { return Com(1).Sent() == "r"; }));
    SetFlowChars(port, 'Q', 'S', false);
    EXPECT_EQ(port->XonChar, 'Q');
    EXPECT_EQ(port->XoffChar, 'S');
  });
}

TEST_F(Queues, XoffSentAsTheQueueFillsAndXonAsItEmpties) {
  WithPort(20, 100, [this](PortRecord* port) {
    EXPECT_EQ(SetSoftwareFlow(port, true, 12, 10, 1), 0);
    Com(1).Feed(std::string(13, 'f'));
    ASSERT_TRUE(uartfix::RunUntil([&] { return port->InCount == 13; }));
    EXPECT_TRUE(uartfix::RunUntil([&] { return Com(1).Sent() == "\x13"; }));
    EXPECT_TRUE(port->XoffSent);
    EXPECT_EQ(SoftwareFlowState(port), 3);
    Receive(port, 3);  // 10 left: not yet below the XON level
    EXPECT_TRUE(port->XoffSent);
    Receive(port, 1);
    EXPECT_FALSE(port->XoffSent);
    EXPECT_TRUE(uartfix::RunUntil([&] { return Com(1).Sent() == "\x13\x11"; }));
  });
}

// The XON that ReceiveChar owes is written with interrupts off: an XON from
// the other side that comes in between the look at the holding register and
// the write cannot slip the held character in before it (or, on a chip
// without a FIFO, have it overwritten by it).
TEST_F(Queues, OwedXonIsWrittenBeforeAnInterruptCanUseTheHoldingRegister) {
  WithPort(20, 100, [this](PortRecord* port) {
    ASSERT_EQ(SetSoftwareFlow(port, true, 10, 10, 1 | 2), 0);
    Com(1).Feed(std::string(11, 'f'));
    ASSERT_TRUE(uartfix::RunUntil([&] { return port->InCount == 11; }));
    ASSERT_TRUE(port->XoffSent);
    Com(1).Feed("\x13");
    ASSERT_TRUE(uartfix::RunUntil([&] { return port->RemoteXoff; }));
    ASSERT_EQ(SendChar(port, 'Q'), 0);
    ASSERT_EQ(port->OutCount, 1);  // held by the XOFF
    Receive(port, 1);              // 10 left: no XON yet
    ASSERT_TRUE(port->XoffSent);
    // The caller's XON arrives on the second look at the line from here:
    // the write of the owed XON, right after the holding register was seen
    // empty.
    Com(1).FeedOnRead(2, "\x11");
    Receive(port, 1);
    EXPECT_FALSE(port->XoffSent);
    EXPECT_TRUE(uartfix::RunUntil([&] { return port->OutCount == 0 && !port->TxIntOn; }));
    EXPECT_EQ(Com(1).Sent(), "\x13\x11Q");
  });
}

TEST_F(Queues, SoftwareFlowLevelsOutsideTheQueueAreRefused) {
  WithPort(20, 100, [](PortRecord* port) {
    EXPECT_EQ(SetSoftwareFlow(port, true, 21, 10, 1), 18901);
    EXPECT_EQ(SetSoftwareFlow(port, true, 12, 9, 1), 18901);
    EXPECT_EQ(SetSoftwareFlow(port, true, 12, 13, 1), 18901);
    EXPECT_EQ(port->SoftFlow, 0);
    EXPECT_EQ(SetSoftwareFlow(port, true, 0, 0, 2), 0);  // levels unused without option 1
    EXPECT_EQ(SetSoftwareFlow(port, false, 0, 0, 0), 0);
    EXPECT_EQ(SoftwareFlowState(port), 0);
  });
}

// ---------------------------------------------------------------- hardware flow

TEST_F(Queues, HardwareFlowSetterFillsTheMasks) {
  WithPort(100, 100, [](PortRecord* port) {
    EXPECT_EQ(HardwareFlowState(port), 0);
    EXPECT_EQ(SetHardwareFlow(port, true, 50, 20, 0), 18904);
    EXPECT_EQ(SetHardwareFlow(port, true, 101, 20, 2), 18901);
    EXPECT_EQ(SetHardwareFlow(port, true, 50, 51, 2), 18901);
    EXPECT_EQ(SetHardwareFlow(port, true, 50, 20, 2 | 8 | 32), 0);
    EXPECT_EQ(port->LinesMask, 16);
    EXPECT_EQ(port->LinesWanted, 16);
    EXPECT_EQ(port->FlowLines, 2);
    EXPECT_EQ(port->FlowLineLevels, 0);  // RTS lets the other side send when off
    EXPECT_EQ(port->StopLevel, 50);
    EXPECT_EQ(port->ResumeLevel, 20);
    EXPECT_EQ(HardwareFlowState(port), 1);
    EXPECT_EQ(SetHardwareFlow(port, true, 50, 20, 1 | 4 | 64 | 128 | 8), 0);
    EXPECT_EQ(port->LinesMask, 48);
    EXPECT_EQ(port->LinesWanted, 0);
    EXPECT_EQ(port->FlowLines, 1);
    EXPECT_EQ(port->FlowLineLevels, 1);
    EXPECT_EQ(SetHardwareFlow(port, false, 0, 0, 0), 0);
    EXPECT_EQ(HardwareFlowState(port), 0);
  });
}

TEST_F(Queues, HardwareFlowFlipsRtsAsTheQueueFillsAndEmpties) {
  WithPort(30, 100, [this](PortRecord* port) {
    ASSERT_EQ(SetHardwareFlow(port, true, 12, 10, 2), 0);
    EXPECT_TRUE(Com(1).rts);
    Com(1).Feed(std::string(13, 'h'));
    ASSERT_TRUE(uartfix::RunUntil([&] { return port->InCount == 13; }));
    EXPECT_TRUE(port->FlowStopped);
    EXPECT_FALSE(Com(1).rts);
    EXPECT_EQ(HardwareFlowState(port), 3);
    Receive(port, 4);  // 9 left, below the resume level
    EXPECT_FALSE(port->FlowStopped);
    EXPECT_TRUE(Com(1).rts);
  });
}

}  // namespace
