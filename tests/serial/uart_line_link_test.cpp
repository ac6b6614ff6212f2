// What the line is told when the door programs the UART: the caller's link
// gets the rate and format the divisor and line control register make, once
// they have settled, and the trace shows each change once.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "doorkit/session/door_port.h"
#include "doorkit/session/door_records.h"
#include "doorkit/session/door_state.h"
#include "tests/serial/uart_fixture.h"

namespace {

using uartfix::UartTest;

std::vector<std::string> LineEvents(const testpc::TestPc& pc, const std::string& com) {
  std::vector<std::string> found;
  for (const std::string& line : pc.Trace()) {
    const std::string event = line.substr(line.find(' ') + 1);
    if (event.rfind(com + " line ", 0) == 0) found.push_back(event);
  }
  return found;
}

struct LineCase {
  uint32_t rate;
  uint8_t parity, data, stop;
  uint32_t line_rate;
  char parity_letter;
  const char* traced;
};

void PrintTo(const LineCase& c, std::ostream* os) { *os << c.traced; }


class LineLink : public UartTest, public ::testing::WithParamInterface<LineCase> {};

TEST_P(LineLink, TheLinkGetsTheLineTheChipRuns) {
  const LineCase& c = GetParam();
  StartWithPorts({1});
  Run([&] {
    PortRecord* port = nullptr;
    ASSERT_EQ(OpenPort(port, 0, 100, 100), 0);
    ASSERT_EQ(SetLineParams(port, c.rate, c.parity, c.data, c.stop), 0);
    ASSERT_TRUE(uartfix::RunUntil([&] { return Com(1).rate == c.line_rate; }, 2000));
    EXPECT_EQ(Com(1).data_bits, c.data);
    EXPECT_EQ(Com(1).parity, c.parity_letter);
    EXPECT_EQ(Com(1).stop_bits, c.stop);
    ClosePort(port);
  });
  // The start state, then the line the door set, each once.
  const std::vector<std::string> events = LineEvents(*pc_, "COM1");
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0], "COM1 line 9600 8N1");
  EXPECT_EQ(events[1], std::string("COM1 line ") + c.traced);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, LineLink,
    ::testing::Values(LineCase{2400, 0, 8, 1, 2400, 'N', "2400 8N1"},
                      LineCase{16800, 0, 8, 1, 19200, 'N', "19200 8N1"},
                      LineCase{115200, 2, 7, 1, 115200, 'E', "115200 7E1"},
                      LineCase{110, 1, 8, 2, 110, 'O', "110 8O2"}),
    [](const auto& info) { return std::string("Rate") + std::to_string(info.param.rate); });

// The session's line, from the door's own start-up: the caller's rate, 8N1,
// and DTR never dropped on the way.
TEST_F(UartTest, TheSessionsLineReachesTheLink) {
  StartWithPorts({2});
  ResetDoorState();
  SetU8(Door.NodeConfig.bytes, NodeConfigField::ComPortNumber, 2);
  SetI32(Door.DoorInfo.bytes, DoorInfoField::ConnectRate, 2400);
  SetFlag(Door.DoorInfo.bytes, DoorInfoField::LocalSession, false);
  Run([&] {
    OpenSessionPort();
    ASSERT_TRUE(uartfix::RunUntil([&] { return Com(2).rate == 2400; }, 2000));
    EXPECT_EQ(Com(2).data_bits, 8);
    EXPECT_EQ(Com(2).parity, 'N');
    EXPECT_TRUE(Com(2).dtr);
  });
  EXPECT_EQ(LineEvents(*pc_, "COM2"),
            (std::vector<std::string>{"COM2 line 9600 8N1", "COM2 line 2400 8N1"}));
}

}  // namespace
