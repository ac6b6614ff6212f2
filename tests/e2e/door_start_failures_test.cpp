// Start-up failures of both programs as the sysop sees them on the local
// screen: the kit banner, its rule and the message, nothing on the line,
// the message as one line on standard error, exit code 0; and the run-time error report when a door file cannot be read.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/e2e_support.h"

namespace {

using e2e::Node;
using e2e::Outcome;
using e2e::Screen;

const std::string kSquare = "\xFE";

// A message as the one line on standard error: UTF-8, its lines joined by a
// blank, a control byte shown as \xHH.
std::string ErrorOutputOf(const std::vector<std::string>& message) {
  std::string line;
  for (const std::string& part : message) {
    if (!line.empty()) line += " ";
    for (char c : part) {
      if (c == '\xFE') {
        line += "\xE2\x96\xA0";
      } else if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "\\x%02X", static_cast<unsigned char>(c));
        line += hex;
      } else {
        line += c;
      }
    }
  }
  return line + "\n";
}

std::string BannerWords(const std::string& program) {
  return program == "vantorel-uart" ? "Korvan DoorKit (Uart) v1.0 BETA "
                                    : "Korvan DoorKit (Fossil) v1.1 BETA ";
}

struct FailureCase {
  const char* name;
  std::function<void(Node&)> setup;
  std::vector<std::string> message;  // the lines under the rule
};

std::vector<FailureCase> FailureTable() {
  return {
      {"NoArgument", [](Node& n) { n.args.clear(); }, {"Usage  : DOORNAME <Node Number>"}},
      {"NodeZero", [](Node& n) { n.args = {"0"}; }, {kSquare + " Invalid Node Number!"}},
      {"Node256", [](Node& n) { n.args = {"256"}; }, {kSquare + " Invalid Node Number!"}},
      {"NodeNotANumber", [](Node& n) { n.args = {"abc"}; }, {kSquare + " Invalid Node Number!"}},
      {"SystemUnset",
       [](Node& n) { n.system = "\x01"; },
       {kSquare + " You Must have enviroment SYSTEM set to point to your bbs path!",
        kSquare + " Example: SET SYSTEM=C:\\BBS\\"}},
      {"SystemEmpty",
       [](Node& n) { n.system = ""; },
       {kSquare + " You Must have enviroment SYSTEM set to point to your bbs path!",
        kSquare + " Example: SET SYSTEM=C:\\BBS\\"}},
      {"ConfigMissingShownUpperCased",
       [](Node& n) {
         n.write_config = false;
         n.system = "c:\\bbs";
         n.args = {"7"};
       },
       {kSquare + " File Not Found: C:\\BBS\\CONFIG.7"}},
      {"DoorFileMissing",
       [](Node& n) { n.write_door = false; },
       {kSquare + " File Not Found: C:\\BBS\\PAGER\\KVDOOR.1"}},
      {"DoorFileMissingDirectoryWithoutBackslash",
       [](Node& n) {
         n.write_door = false;
         n.config.SetText(e2e::config::DoorDirectory, "c:\\bbs\\pager");
       },
       {kSquare + " File Not Found: C:\\BBS\\PAGER\\KVDOOR.1"}},
  };
}

class StartFailure
    : public ::testing::TestWithParam<std::tuple<std::string, FailureCase>> {};

TEST_P(StartFailure, BannerRuleAndMessageOnTheLocalScreenOnly) {
  const std::string program = std::get<0>(GetParam());
  const FailureCase& c = std::get<1>(GetParam());
  Node node(c.name == std::string("ConfigMissingShownUpperCased") ? 7 : 1);
  node.caller = true;  // a caller is on COM1, and must receive nothing
  node.door.SetU8(e2e::door::LocalSession, 0);
  c.setup(node);
  Outcome o = node.Run(program);
  EXPECT_EQ(o.exit_code, 0) << o.err;

  Screen s = node.ScreenDump();
  ASSERT_TRUE(s.valid);
  const std::string banner = s.RowTrimmed(1);
  EXPECT_EQ(banner.rfind(BannerWords(program), 0), 0u) << banner;
  ASSERT_GT(banner.size(), BannerWords(program).size() + 1);
  EXPECT_EQ(banner.back(), '.');
  EXPECT_EQ(s.RowTrimmed(2), std::string(banner.size(), '-'));
  for (size_t i = 0; i < c.message.size(); ++i) {
    EXPECT_EQ(s.RowTrimmed(3 + static_cast<int>(i)), c.message[i]);
  }
  for (int r = 3 + static_cast<int>(c.message.size()); r <= s.rows; ++r) {
    EXPECT_EQ(s.RowTrimmed(r), "") << "row " << r;
  }
  EXPECT_EQ(node.Sent(), "");
  // For a BBS's log: the message alone, as one line on standard error.
  EXPECT_EQ(o.err, ErrorOutputOf(c.message));
}

INSTANTIATE_TEST_SUITE_P(Programs, StartFailure,
                         ::testing::Combine(::testing::Values("vantorel-fossil", "vantorel-uart"),
                                            ::testing::ValuesIn(FailureTable())),
                         [](const auto& info) {
                           std::string p =
                               std::get<0>(info.param) == "vantorel-uart" ? "Uart" : "Fossil";
                           return p + "_" + std::get<1>(info.param).name;
                         });

// A door directory from the node's record that holds terminal controls (a
// title change, ESC ] ... BEL): the line on standard error shows them as
// \xHH, so that nothing reaches the sysop's terminal as a control.
TEST(StartFailureErrorLine, ControlBytesOfARecordAreShownEscaped) {
  Node node;
  node.write_door = false;
  node.config.SetText(e2e::config::DoorDirectory, "c:\\bbs\\\x1b]0;x\x07\\");
  Outcome o = node.Run("vantorel-fossil");
  EXPECT_EQ(o.exit_code, 0) << o.err;
  EXPECT_EQ(o.err, ErrorOutputOf({kSquare + " File Not Found: C:\\BBS\\\x1B]0;X\x07\\KVDOOR.1"}));
  EXPECT_EQ(o.err.find('\x1b'), std::string::npos);
}

TEST(StartFailureFossil, NoDriverWhenOneIsRequired) {
  for (bool local : {true, false}) {
    Node node;
    node.fossil_absent = true;
    node.caller = true;
    node.config.SetI32(e2e::config::FossilRequired, 1);
    node.door.SetU8(e2e::door::LocalSession, local ? 1 : 0);
    Outcome o = node.Run("vantorel-fossil");
    EXPECT_EQ(o.exit_code, 0) << o.err;
    Screen s = node.ScreenDump();
    ASSERT_TRUE(s.valid);
    // No banner: the message is the first line.
    EXPECT_EQ(s.RowTrimmed(1), kSquare + " ERROR: There is no Fossil Driver Resident in Memory.");
    for (int r = 2; r <= s.rows; ++r) EXPECT_EQ(s.RowTrimmed(r), "") << "row " << r;
    EXPECT_EQ(node.Sent(), "");
    EXPECT_EQ(o.err, ErrorOutputOf({kSquare + " ERROR: There is no Fossil Driver Resident in Memory."}));
  }
}

TEST(StartFailureFossil, NoDriverIsNoFailureWhenNotRequired) {
  Node node;
  node.fossil_absent = true;
  node.config.SetI32(e2e::config::FossilRequired, 0);
  node.door.SetU8(e2e::door::ChatAvailable, 0);
  Outcome o = node.Run("vantorel-fossil");
  EXPECT_EQ(o.exit_code, 0) << o.err;
  Screen s = node.ScreenDump();
  ASSERT_TRUE(s.valid);
  EXPECT_EQ(s.At(10, 40, 34), "SYSOP iS UNAVAiLABLE FOR CHAT ... ");
}

// The caller is on COM1; the node is set up for COM2, where no UART answers.
TEST(StartFailureUart, PortThatCannotBeOpened) {
  Node node;
  node.caller = true;
  node.door.SetU8(e2e::door::LocalSession, 0);
  node.config.SetU8(e2e::config::ComPortNumber, 2);
  Outcome o = node.Run("vantorel-uart");
  EXPECT_EQ(o.exit_code, 0) << o.err;
  Screen s = node.ScreenDump();
  ASSERT_TRUE(s.valid);
  const std::string message = kSquare + " Failed to open port: 8906";
  EXPECT_EQ(s.RowTrimmed(1), message);
  for (int r = 2; r <= s.rows; ++r) EXPECT_EQ(s.RowTrimmed(r), "") << "row " << r;
  EXPECT_EQ(node.Sent(), "");
  EXPECT_EQ(o.err, ErrorOutputOf({message}));
}

// ---------------------------------------------------------------- run-time errors

struct IoCase {
  const char* name;
  std::function<void(Node&)> setup;
  int code;
};

std::vector<IoCase> IoTable() {
  return {
      {"ShortConfig", [](Node& n) { n.config.bytes.resize(100); }, 100},
      {"ShortDoorFile", [](Node& n) { n.door.bytes.resize(1000); }, 100},
      // The kit reads only the first record; the pager reads on to the last.
      {"DoorFileWithAShortSecondRecord",
       [](Node& n) {
         n.WriteFile("BBS/PAGER/KVDOOR.1", n.door.bytes + std::string(100, 'x'));
         n.write_door = false;
       },
       100},
      // The pager's names carry the argument as typed: ..\CONFIG.01 is missing.
      {"ArgumentWithLeadingZero", [](Node& n) { n.args = {"01"}; }, 2},
      // The pager puts no backslash between the door directory and its file.
      {"DoorDirectoryWithoutBackslash",
       [](Node& n) { n.config.SetText(e2e::config::DoorDirectory, "C:\\BBS\\PAGER"); },
       2},
      // Not one level below the BBS directory: ..\CONFIG.1 is not there.
      {"DoorRunInTheBbsDirectory", [](Node& n) { n.cwd_relative = "BBS"; }, 2},
  };
}

class RunTimeError : public ::testing::TestWithParam<std::tuple<std::string, IoCase>> {};

TEST_P(RunTimeError, ReportAndErrorNumberAsExitCode) {
  const IoCase& c = std::get<1>(GetParam());
  Node node;
  c.setup(node);
  Outcome o = node.Run(std::get<0>(GetParam()));
  EXPECT_EQ(o.exit_code, c.code) << o.err;
  const std::string report = "Runtime error " + std::to_string(c.code) + " at ";
  const size_t at = o.err.find(report);
  ASSERT_NE(at, std::string::npos) << o.err;
  const std::string line = o.err.substr(at, o.err.find('\n', at) - at);
  EXPECT_EQ(line.back(), '.') << line;
  // The same report on the local screen, written at the window's cursor.
  Screen s = node.ScreenDump();
  ASSERT_TRUE(s.valid);
  bool shown = false;
  for (int r = 1; r <= s.rows; ++r) shown |= s.Row(r).find(line) != std::string::npos;
  EXPECT_TRUE(shown) << line << "\n" << s.Dump();
  // A failed read never rewrites the door file.
  if (node.Exists("BBS/PAGER/KVDOOR.1") && c.name != std::string("DoorFileWithAShortSecondRecord")) {
    EXPECT_EQ(node.DoorFile(), node.door.bytes);
  }
  bool exit_traced = false;
  for (const auto& line : node.Trace()) exit_traced |= line.event == "exit " + std::to_string(c.code);
  EXPECT_TRUE(exit_traced) << node.TraceText();
}

INSTANTIATE_TEST_SUITE_P(Programs, RunTimeError,
                         ::testing::Combine(::testing::Values("vantorel-fossil", "vantorel-uart"),
                                            ::testing::ValuesIn(IoTable())),
                         [](const auto& info) {
                           std::string p =
                               std::get<0>(info.param) == "vantorel-uart" ? "Uart" : "Fossil";
                           return p + "_" + std::get<1>(info.param).name;
                         });

}  // namespace
