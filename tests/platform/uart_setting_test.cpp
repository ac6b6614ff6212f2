// Where a COM port's uart=, base= and irq= settings may put a UART (the
// places refused one by one are among the link settings' refused cases),
// and the programs ending with exit code 64 and one line when they cannot.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>
#include "platform/host/link/link_setting.h"
#include "tests/support/e2e_support.h"

namespace {

TEST(UartSetting, UsablePlacesAreTaken) {
  for (const char* text : {"stdio,base=0xfff8", "stdio,base=0x22,irq=3", "stdio,base=0x3e0,irq=15",
                           "stdio,base=0x3db,irq=9", "stdio,uart=8250b,base=0x2f8,irq=7"}) {
    host::LinkSetting s;
    std::string error;
    EXPECT_TRUE(host::ParseLinkSetting(text, &s, &error)) << text << ": " << error;
  }
}

struct PlaceClash {
  std::vector<std::pair<int, std::string>> ports;
  bool ps2;
  std::string error;  // empty: no clash
};

class UartPlaces : public ::testing::TestWithParam<PlaceClash> {};

TEST_P(UartPlaces, TwoUartsNeverAnswerTheSamePort) {
  std::string settings[8];
  for (const auto& [com, text] : GetParam().ports) settings[com - 1] = text;
  std::string error;
  EXPECT_EQ(host::CheckUartPlaces(settings, GetParam().ps2, &error), GetParam().error.empty());
  EXPECT_EQ(error, GetParam().error);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UartPlaces,
    ::testing::Values(
        PlaceClash{{{1, "stdio"}, {2, "tcp:h:1"}, {3, "pty:p"}, {4, "script:s"}}, false, ""},
        PlaceClash{{{1, "stdio"}, {3, "stdio,base=0x3220"}, {4, "stdio"}}, false, ""},
        PlaceClash{{{1, "stdio"}, {2, "script:s,base=0x3f8"}}, false,
                   "VANTOREL_COM2=script:s,base=0x3f8: its UART at 0x3F8 overlaps COM1's at 0x3F8"},
        PlaceClash{{{1, "stdio,base=0x3e8"}, {3, "stdio"}}, false,
                   "VANTOREL_COM1=stdio,base=0x3e8: its UART at 0x3E8 overlaps COM3's at 0x3E8"},
        // On a PS/2 COM3 is elsewhere.
        PlaceClash{{{1, "stdio,base=0x3e8"}, {3, "stdio"}}, true, ""},
        PlaceClash{{{3, "stdio,base=0x3224"}, {4, "stdio"}}, true,
                   "VANTOREL_COM3=stdio,base=0x3224: its UART at 0x3224 overlaps COM4's at 0x3228"},
        PlaceClash{{{5, "stdio,base=0x2e0"}, {6, "stdio,base=0x2e7"}}, false,
                   "VANTOREL_COM6=stdio,base=0x2e7: its UART at 0x2E7 overlaps COM5's at 0x2E0"},
        PlaceClash{{{5, "stdio,base=0x2e0"}, {6, "stdio,base=0x2e8"}}, false, ""},
        // A setting that does not parse is left to the opening of its link.
        PlaceClash{{{1, "stdio"}, {2, "stdio,base=0x3f8,bogus"}}, false, ""}));

// The real programs refuse such a setting before the door starts.
TEST(UartSettingProgram, UnusableSettingEndsWithExit64AndOneLine) {
  for (const char* program : {"vantorel-uart", "vantorel-fossil"}) {
    e2e::Node node;
    node.env["VANTOREL_COM1"] = "stdio";
    node.env["VANTOREL_COM2"] = "stdio,base=0x3f8";
    const e2e::Outcome outcome = node.Run(program);
    EXPECT_EQ(outcome.exit_code, 64) << program;
    EXPECT_EQ(outcome.err, "VANTOREL_COM2=stdio,base=0x3f8: its UART at 0x3F8 overlaps COM1's at 0x3F8\n")
        << program;

    e2e::Node irq_node;
    irq_node.env["VANTOREL_COM1"] = "stdio,irq=2";
    const e2e::Outcome irq = irq_node.Run(program);
    EXPECT_EQ(irq.exit_code, 64) << program;
    EXPECT_EQ(irq.err.find("VANTOREL_COM1=stdio,irq=2: irq=2: the line of the cascade"), 0u) << irq.err;
    EXPECT_EQ(std::count(irq.err.begin(), irq.err.end(), '\n'), 1) << irq.err;
  }
}

}  // namespace
