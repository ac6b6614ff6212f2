// vantorel-uart serves the same sessions as vantorel-fossil: for the same
// scripted caller and local keys on the virtual clock, the same bytes reach
// the caller, the same local screen is left, the same door file is written
// and the program ends with the same code, on each of the four UART types.
// The status bar's free memory differs by design: the UART build's port
// record and queues come from the heap, and the figure shows them.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "serial/port/port_record.h"
#include "tests/support/e2e_support.h"

namespace {

using e2e::Node;
using e2e::Outcome;
using e2e::Printable;
using e2e::Screen;

struct SessionCase {
  const char* name;
  const char* keys;
  const char* caller;
  std::function<void(Node&)> setup;
  bool paced;
};

void PrintTo(const SessionCase& c, std::ostream* os) { *os << c.name; }

void NoSetup(Node&) {}

const std::vector<SessionCase>& Sessions() {
  static const std::vector<SessionCase> cases = {
      {"ChatAnswersThePage", "<wait:1><F1><wait:1>hello<wait:2><F1>",
       "why<wait:3>hi there<Enter><wait:20>q<Enter>", NoSetup, false},
      {"TimeOutAndPageAgain", "", "help<Enter><wait:5>a<Enter>more<Enter><wait:5>q<Enter>",
       NoSetup, false},
      {"CarrierLoss", "", "wh<wait:1><hangup>", NoSetup, false},
      {"AltH", "<wait:2><Alt-H>", "hel", NoSetup, false},
      {"AltX", "<wait:1.5><Alt-X>", "x", NoSetup, false},
      {"TimeLimit", "", "a<wait:1>b",
       [](Node& n) { n.door.SetI32(e2e::door::SecondsLeft, 125); }, false},
      // A slow line: the pager's last texts are still queued when it ends.
      {"PacedTimeOutThenQuit", "", "help<Enter><wait:12>q<Enter>", NoSetup, true},
      // The sysop answers once the first screen is out on both builds (the
      // UART build sends it in bursts of a queue's worth, drained between).
      {"PacedChat", "<wait:2.5><F1><wait:3>hello there<wait:3><F1>",
       "why<wait:8>hi<Enter><wait:25>q<Enter>", NoSetup, true},
  };
  return cases;
}

const std::vector<std::string> kChips = {"16550a", "16550", "16450", "8250b"};

struct SessionRun {
  Outcome outcome;
  std::string sent, door_file;
  Screen screen;
};

SessionRun RunSession(const SessionCase& c, const std::string& program, const std::string& chip) {
  Node node;
  node.door.SetU8(e2e::door::LocalSession, 0);
  node.config.SetU8(e2e::config::PagerTones, 0);
  node.caller = true;
  // The caller types once the door is there: what comes before the UART
  // build opens its port is taken by the chip and dropped with the rest of
  // what the BBS left pending, where a FOSSIL driver had buffered it.
  node.caller_script = std::string("<wait:0.5>") + c.caller;
  node.keys = c.keys;
  c.setup(node);
  std::string com1 = "script:" + node.Dir() + "/caller.txt,out=" + node.Dir() + "/sent.bin";
  if (c.paced) com1 += ",pace";
  if (!chip.empty()) com1 += ",uart=" + chip;
  node.env["VANTOREL_COM1"] = com1;
  SessionRun r;
  r.outcome = node.Run(program);
  r.sent = node.Sent();
  r.door_file = node.DoorFile();
  r.screen = node.ScreenDump();
  return r;
}

// The figure the UART build shows: the heap less the session's port record
// and its two 1000-byte queues, in thousands.
std::string UartMemoryField(const std::string& fossil_field) {
  const long fossil_kb = std::stol(fossil_field.substr(0, fossil_field.find("kb")));
  EXPECT_EQ(fossil_kb, 300);  // nothing allocated in the FOSSIL build
  const long taken = static_cast<long>((sizeof(PortRecord) + 7) / 8 * 8) + 2000;
  std::string field = std::to_string((300000 - taken) / 1000) + "kb";
  return std::string(5 - field.size(), ' ') + field;
}

class SameSessions : public ::testing::TestWithParam<std::tuple<SessionCase, std::string>> {};

TEST_P(SameSessions, SameBytesScreenDoorFileAndExitCode) {
  const SessionCase& c = std::get<0>(GetParam());
  const std::string chip = std::get<1>(GetParam());
  const SessionRun fossil = RunSession(c, "vantorel-fossil", "");
  const SessionRun uart = RunSession(c, "vantorel-uart", chip);

  EXPECT_EQ(fossil.outcome.exit_code, 0) << fossil.outcome.err;
  EXPECT_EQ(uart.outcome.exit_code, fossil.outcome.exit_code) << uart.outcome.err;
  ASSERT_FALSE(fossil.sent.empty());
  EXPECT_EQ(Printable(uart.sent), Printable(fossil.sent));
  EXPECT_EQ(Printable(uart.door_file), Printable(fossil.door_file));

  ASSERT_TRUE(fossil.screen.valid);
  ASSERT_TRUE(uart.screen.valid) << uart.outcome.err;
  EXPECT_EQ(uart.screen.rows, fossil.screen.rows);
  EXPECT_EQ(uart.screen.cursor_col, fossil.screen.cursor_col);
  EXPECT_EQ(uart.screen.cursor_row, fossil.screen.cursor_row);
  EXPECT_EQ(uart.screen.cursor_shown, fossil.screen.cursor_shown);
  EXPECT_EQ(uart.screen.attr, fossil.screen.attr);
  // Around the free-memory field (row 1, columns 76 to 80) all the same.
  EXPECT_EQ(uart.screen.At(1, 1, 75), fossil.screen.At(1, 1, 75));
  for (int row = 2; row <= fossil.screen.rows; ++row) {
    EXPECT_EQ(uart.screen.Row(row), fossil.screen.Row(row)) << "row " << row;
  }
  EXPECT_EQ(uart.screen.At(1, 76, 5), UartMemoryField(fossil.screen.At(1, 76, 5)));
}

INSTANTIATE_TEST_SUITE_P(Sessions, SameSessions,
                         ::testing::Combine(::testing::ValuesIn(Sessions()),
                                            ::testing::ValuesIn(kChips)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) + "_" +
                                  std::get<1>(info.param);
                         });

// A local session allocates nothing: the same figure as the FOSSIL build.
TEST(SameSessionsLocal, LocalSessionShowsTheWholeHeap) {
  Node node;
  node.keys = "<wait:1><Alt-H>";
  Outcome o = node.Run("vantorel-uart");
  EXPECT_EQ(o.exit_code, 0) << o.err;
  Screen s = node.ScreenDump();
  ASSERT_TRUE(s.valid);
  EXPECT_EQ(s.At(1, 76, 5), "300kb");
}

}  // namespace
