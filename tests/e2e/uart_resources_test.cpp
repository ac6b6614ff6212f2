// vantorel-uart finds its UART where the node configuration and the machine
// say, end to end: COM3 and COM4 on both machine classes, a UART moved with
// base= and an IRQ on the second controller with irq=, each met by the node
// configuration's UART address, IRQ and vector. The caller's reason reaches
// the door and its echo reaches the caller.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "tests/support/e2e_support.h"

namespace {

using e2e::Node;
using e2e::Outcome;

struct ResourceCase {
  const char* name;
  int com;
  const char* machine;     // VANTOREL_MACHINE
  const char* options;     // after the link
  const char* base_text;   // the node configuration's UART address
  uint8_t irq;             // its UART IRQ
  const char* vector_text; // its vector
};

void PrintTo(const ResourceCase& c, std::ostream* os) { *os << c.name; }

class UartResources : public ::testing::TestWithParam<ResourceCase> {};

TEST_P(UartResources, TheSessionRunsOnThatUart) {
  const ResourceCase& c = GetParam();
  Node node;
  node.door.SetU8(e2e::door::LocalSession, 0);
  node.config.SetU8(e2e::config::PagerTones, 0);
  node.config.SetU8(e2e::config::ComPortNumber, static_cast<uint8_t>(c.com));
  node.config.SetText(e2e::config::UartBaseText, c.base_text);
  node.config.SetU8(e2e::config::UartIrq, c.irq);
  node.config.SetText(e2e::config::UartVectorText, c.vector_text);
  node.WriteFile("caller.txt", "<wait:0.5>hi there<Enter><wait:6>q<Enter>");
  node.env["VANTOREL_COM" + std::to_string(c.com)] =
      "script:" + node.Dir() + "/caller.txt,out=" + node.Dir() + "/sent.bin" + c.options;
  node.env["VANTOREL_MACHINE"] = c.machine;
  Outcome o = node.Run("vantorel-uart");
  EXPECT_EQ(o.exit_code, 0) << o.err;
  const std::string sent = node.Sent();
  EXPECT_NE(sent.find("hi there"), std::string::npos) << e2e::Printable(sent);
  EXPECT_NE(sent.find("UNAVAiLABLE"), std::string::npos);
  e2e::Screen s = node.ScreenDump();
  ASSERT_TRUE(s.valid);
  EXPECT_EQ(s.At(6, 14, 8), "hi there") << s.Dump();
}

INSTANTIATE_TEST_SUITE_P(
    Places, UartResources,
    ::testing::Values(ResourceCase{"Com3OnAnAt", 3, "at", "", "0", 0, "0"},
                      ResourceCase{"Com3OnAPs2", 3, "ps2", "", "0", 0, "0"},
                      ResourceCase{"Com4OnAPs2", 4, "ps2", ",uart=16450", "0", 0, "0"},
                      ResourceCase{"Com4OnAnAt", 4, "at", ",uart=8250b", "0", 0, "0"},
                      ResourceCase{"MovedBaseInHex", 2, "at", ",base=0x2a8", "$2A8", 0, "0"},
                      ResourceCase{"MovedBaseInDecimal", 2, "at", ",base=0x2a8", "680", 0, "0"},
                      ResourceCase{"IrqTen", 1, "at", ",irq=10", "0", 10, "114"},
                      ResourceCase{"IrqFiveOn16550", 2, "ps2", ",irq=5,uart=16550", "0", 5,
                                   "13"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
