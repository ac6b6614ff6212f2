// The FOSSIL back end's calls against the resident driver: the line
// parameter byte, which calls reach the driver, and the port it keeps.
#include <gtest/gtest.h>

#include <string>
#include <vector>
#include "platform/pc/timer.h"
#include "serial/fossil/fossil_client.h"
#include "tests/support/test_pc.h"

namespace {

using testpc::Options;
using testpc::TestPc;

std::vector<std::string> LineEvents(const TestPc& pc) {
  std::vector<std::string> events;
  for (const std::string& line : pc.Trace()) {
    std::string e = line.substr(line.find(' ') + 1);
    if (e.find(" line ") != std::string::npos) events.push_back(e);
  }
  return events;
}

// The list holds COM numbers from 1, while OpenPort and the other port arguments count from 0:
// Ports({2}) goes with OpenPort(1).
Options Ports(std::vector<int> coms) {
  Options o;
  o.com_links = std::move(coms);
  return o;
}

struct ByteCase {
  uint32_t rate;
  uint8_t data_bits;
  char parity;
  uint8_t stop_bits;
  uint8_t expected;
};

// Bits 7 to 5 hold the rate code, 4 and 3 the parity, 2 the second stop bit, and 1 and 0 the data
// bits less 5. For 2400 7O2 that is 101, 01, 1 and 10, giving AEh.
TEST(FossilLineByte, BuiltFromRateDataParityAndStopBits) {
  const ByteCase cases[] = {
      {9600, 8, 'N', 1, 0xE3},  {38400, 7, 'E', 1, 0x3A}, {9600, 8, 'n', 1, 0xE3},
      {300, 8, 'N', 1, 0x43},   {600, 8, 'N', 1, 0x63},   {1200, 8, 'N', 1, 0x83},
      {2400, 7, 'O', 2, 0xAE},  {4800, 5, 'N', 1, 0xC0},  {19200, 6, 'E', 2, 0x1D},
      {9600, 9, 'N', 1, 0xE0},  // data bits outside 5 to 8 add nothing
      {9600, 8, 'X', 1, 0xE3},  // an unknown parity letter adds nothing
      {9600, 8, 'e', 1, 0xE3},  // only the upper-case letters are known
      {9600, 8, 'N', 0, 0xE3},  // only 2 stop bits add a bit
      {9600, 8, 'N', 3, 0xE3},
  };
  for (const ByteCase& c : cases) {
    uint8_t byte = 0;
    ASSERT_TRUE(LineParamByte(c.rate, c.data_bits, static_cast<uint8_t>(c.parity), c.stop_bits,
                              &byte))
        << c.rate;
    EXPECT_EQ(byte, c.expected) << c.rate << " " << int(c.data_bits) << c.parity
                                << int(c.stop_bits);
  }
}

TEST(FossilLineByte, RatesWithoutACodeGiveNone) {
  for (uint32_t rate : {0u, 110u, 14400u, 57600u, 115200u, 9601u}) {
    // A marker value, to prove that a refused rate leaves the caller's byte untouched. 9601 shows
    // that rates are matched exactly, not rounded.
    uint8_t byte = 0x5A;
    EXPECT_FALSE(LineParamByte(rate, 8, 'N', 1, &byte)) << rate;
    EXPECT_EQ(byte, 0x5A);
  }
}

TEST(FossilClient, SetLineParamsReachesTheDriver) {
  TestPc pc(Ports({1}));
  ASSERT_TRUE(OpenPort(0));
  // The parity comes before the data bits here, the reverse of LineParamByte.
  SetLineParams(0, 38400, 'E', 7, 1);
  EXPECT_EQ(pc.Com(1).rate, 38400u);
  std::vector<std::string> expected = {"COM1 line 9600 8N1", "COM1 line 38400 7E1"};
  EXPECT_EQ(LineEvents(pc), expected);
}

TEST(FossilClient, RateWithoutACodeKeepsTheLineAsTheBbsLeftIt) {
  for (uint32_t rate : {0u, 57600u, 115200u}) {
    TestPc pc(Ports({2}));
    ASSERT_TRUE(OpenPort(1));
    // Cleared after the open, so the check below proves that SetLineParams itself stores the port,
    // even when the rate has no code and the driver is not asked to change the line.
    FossilPort = kNoFossilPort;
    SetLineParams(1, rate, 'E', 7, 2);
    EXPECT_EQ(FossilPort, 1) << rate;
    EXPECT_EQ(pc.Com(2).rate, 0u) << rate;  // the link was told nothing
    std::vector<std::string> expected = {"COM2 line 9600 8N1"};
    EXPECT_EQ(LineEvents(pc), expected) << rate;
  }
}

TEST(FossilClient, OpenPortTellsWhetherADriverAnswers) {
  {
    TestPc pc(Ports({2}));
    EXPECT_TRUE(OpenPort(1));
    EXPECT_EQ(FossilPort, 1);
    // A failed open also forgets the port that the successful one before it had stored.
    EXPECT_FALSE(OpenPort(0));  // COM1 has nothing plugged in
    EXPECT_EQ(FossilPort, kNoFossilPort);
    EXPECT_FALSE(OpenPort(255));
  }
  {
    Options o = Ports({2});
    // COM2 has a link here too, so the refusal comes from the absent driver alone.
    o.fossil_resident = false;
    TestPc pc(o);
    EXPECT_FALSE(OpenPort(1));
    EXPECT_EQ(FossilPort, kNoFossilPort);
  }
}

TEST(FossilClient, CharactersBothWaysAndStatus) {
  TestPc pc(Ports({3}));
  ASSERT_TRUE(OpenPort(2));
  SendChar('h');
  SendChar('i');
  EXPECT_EQ(pc.Com(3).Sent(), "hi");
  EXPECT_FALSE(CharReady());
  EXPECT_TRUE(CarrierPresent());
  // The escape sequence must come through as three separate characters; nothing at this level
  // decodes it.
  pc.Com(3).Feed("\x1B[A");
  EXPECT_TRUE(CharReady());
  EXPECT_EQ(ReceiveChar(), 0x1B);
  EXPECT_EQ(ReceiveChar(), '[');
  EXPECT_EQ(ReceiveChar(), 'A');
  EXPECT_FALSE(CharReady());
  pc.Com(3).SetCarrier(false);
  EXPECT_FALSE(CarrierPresent());
}

TEST(FossilClient, DrainWaitsForPacedOutputAndCloseForgetsThePort) {
  TestPc pc(Ports({1}));
  // Paced output leaves only as time passes, so nothing has been sent until DrainOutput waits.
  pc.Com(1).paced = true;
  ASSERT_TRUE(OpenPort(0));
  for (char ch : std::string("drain")) SendChar(static_cast<uint8_t>(ch));
  EXPECT_EQ(pc.Com(1).Sent(), "");
  DrainOutput(0);
  EXPECT_EQ(pc.Com(1).Sent(), "drain");
  // At 9600 8N1 a character takes ten bits, about 1041 microseconds, so five need at least 5205.
  EXPECT_GE(pc::ElapsedMicros(), 5 * 1041u);
  ClosePort(0);
  EXPECT_EQ(FossilPort, kNoFossilPort);
  // Closing must leave DTR raised, since a modem commonly hangs up when it drops.
  EXPECT_TRUE(pc.Com(1).dtr);  // the modem keeps the caller
}

}  // namespace
