// The DOS process: command line, environment, the exit chain and the ends of
// the program, the run-time error report.
#include <gtest/gtest.h>

#include "platform/pc/dos_process.h"
#include "platform/pc/machine.h"
#include "platform/pc/text_window.h"
#include "tests/support/test_pc.h"

namespace {

using testpc::TestPc;

// Names are matched whole and with their case. "SYSTEMX" and "system" find nothing although
// "SYSTEM" is set. A missing variable and one set to nothing both read as an empty string, so a
// caller can't tell them apart. Parameters past the count, and number 0, are empty as well.
TEST(DosProcess, CommandLineAndEnvironment) {
  testpc::Options options;
  options.args = {"07", "extra"};
  // SYSTEM stands before SYS, so a lookup that took the first entry starting with the asked name
  // would answer C:\BBS for SYS.
  options.environment = {"SYSTEM=C:\\BBS", "PATH=C:\\DOS", "SYS=short", "EMPTY="};
  TestPc pc(options);
  EXPECT_EQ(pc::ParamCount(), 2);
  EXPECT_EQ(pc::ParamStr(1), "07");
  EXPECT_EQ(pc::ParamStr(2), "extra");
  EXPECT_EQ(pc::ParamStr(3), "");
  EXPECT_EQ(pc::ParamStr(0), "");
  EXPECT_EQ(pc::GetEnv("SYSTEM"), "C:\\BBS");
  EXPECT_EQ(pc::GetEnv("SYS"), "short");
  EXPECT_EQ(pc::GetEnv("EMPTY"), "");
  EXPECT_EQ(pc::GetEnv("SYSTEMX"), "");
  EXPECT_EQ(pc::GetEnv("system"), "");
}

// The exit procedures are plain functions and can't carry state, so they write their names here.
// The list outlives a test, and each test that uses it clears it first.
std::vector<std::string> calls;
void First() { calls.push_back("first"); }
void Second() { calls.push_back("second"); }
// Ends the program again from inside the chain. The name is recorded before the call, because Halt
// does not come back.
void HaltsAgain() {
  calls.push_back("halts");
  pc::Halt(9);
}
void Fails() {
  calls.push_back("fails");
  pc::RunError(101, "write X");
}

// Run gives back the exit code of the Halt that ended its body, and the exit line is the last
// thing traced, after both procedures.
TEST(ExitChain, RunsLastAddedFirstAtEveryEnd) {
  TestPc pc;
  calls.clear();
  pc::AddExitProc(First);
  pc::AddExitProc(Second);
  EXPECT_EQ(pc.Run([] { pc::Halt(3); }), 3);
  EXPECT_EQ(calls, (std::vector<std::string>{"second", "first"}));
  EXPECT_EQ(pc.Trace().back(), "0.000 exit 3");
}

// The chain runs Second, then HaltsAgain. Its Halt(9) replaces the code 0 but doesn't start the
// chain over, so First follows and no procedure runs twice. Only the final code is traced.
TEST(ExitChain, AHaltInsideTheChainGoesOnWithTheRestOnce) {
  TestPc pc;
  calls.clear();
  pc::AddExitProc(First);
  pc::AddExitProc(HaltsAgain);
  pc::AddExitProc(Second);
  EXPECT_EQ(pc.Run([] { pc::Halt(0); }), 9);
  EXPECT_EQ(calls, (std::vector<std::string>{"second", "halts", "first"}));
  const auto trace = pc.Trace();
  EXPECT_EQ(std::count(trace.begin(), trace.end(), "0.000 exit 9"), 1);
  EXPECT_EQ(std::count(trace.begin(), trace.end(), "0.000 exit 0"), 0);
}

TEST(ExitChain, ARunTimeErrorInsideTheChainEndsWithItsNumber) {
  TestPc pc;
  calls.clear();
  pc::AddExitProc(First);
  // Fails was added last and so runs first. First must still run after the error, and 101 replaces
  // the 0 of the Halt.
  pc::AddExitProc(Fails);
  testing::internal::CaptureStderr();
  EXPECT_EQ(pc.Run([] { pc::Halt(0); }), 101);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Runtime error 101 at write X.\n");
  EXPECT_EQ(calls, (std::vector<std::string>{"fails", "first"}));
}

testpc::MemoryLink* finished_link = nullptr;
// Starts as true, the value the test rejects, so the test also fails when the exit procedure never
// ran.
bool link_finished_before_chain_ended = true;
void LooksAtTheLink() { link_finished_before_chain_ended = finished_link->finished; }

TEST(ProgramEnd, LinksAreFinishedAfterTheExitChain) {
  testpc::Options options;
  options.com_links = {2};
  TestPc pc(options);
  // This must be set before Run, since LooksAtTheLink follows the pointer without a null check.
  finished_link = &pc.Com(2);
  pc::AddExitProc(LooksAtTheLink);
  EXPECT_EQ(pc.Run([] { pc::Halt(0); }), 0);
  EXPECT_FALSE(link_finished_before_chain_ended);
  EXPECT_TRUE(pc.Com(2).finished);
}

TEST(ProgramEnd, ARunThatReturnsHasNotEnded) {
  TestPc pc;
  // A body that returns without a Halt gives -1, which sets it apart from a program that ended
  // with code 0.
  EXPECT_EQ(pc.Run([] {}), -1);
  EXPECT_EQ(pc.Run([] { pc::Halt(0); }), 0);
  EXPECT_EQ(pc.Run([] { pc::Halt(4); }), 4);  // the same PC can end again
}

TEST(RunError, ReportOnAFreshLineOfTheWindowAndOnStandardError) {
  // With "" the cursor is at the start of row 1 and the report goes there. "text" leaves it in the
  // middle of row 1, so the report moves to row 2. "line\r\n" has already reached the start of row
  // 2, and no blank row is added.
  struct Case {
    const char* before;
    int report_row;
  } cases[] = {{"", 1}, {"text", 2}, {"line\r\n", 2}};
  for (const Case& c : cases) {
    TestPc pc;
    pc::WriteText(c.before);
    testing::internal::CaptureStderr();
    EXPECT_EQ(pc.Run([] { pc::RunError(2, "open KVDOOR.7"); }), 2);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Runtime error 2 at open KVDOOR.7.\n");
    const std::string report = "Runtime error 2 at open KVDOOR.7.";
    // Row gives all 80 columns, so the expected text is filled up with spaces.
    EXPECT_EQ(pc.Row(c.report_row), report + std::string(80 - report.size(), ' ')) << c.before;
    EXPECT_EQ(pc::WhereX(), 1);
    EXPECT_EQ(pc::WhereY(), c.report_row + 1);
    EXPECT_EQ(pc.Trace().back(), "0.000 exit 2");
  }
}

// A place that holds control bytes (a file name built from a record) reaches
// the sysop's terminal escaped; the PC's own screen shows the report as the
// program wrote it.
TEST(RunError, ControlBytesReachStandardErrorEscaped) {
  TestPc pc;
  testing::internal::CaptureStderr();
  EXPECT_EQ(pc.Run([] { pc::RunError(3, "create C:\\\x1b]0;owned\x07\\KVCAP1.CAP\x7f\x9b\xff"); }), 3);
  // Each control byte becomes a backslash, x and two hex digits, while the path's own backslashes
  // stay single. The bytes 9B and FF are characters of code page 437 and come out as the cent sign
  // and the no-break space.
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Runtime error 3 at create C:\\\\x1B]0;owned\\x07\\KVCAP1.CAP\\x7F\u00a2\u00a0.\n");
  // The first 38 cells end just before the 07 byte and show the escape byte unchanged.
  EXPECT_EQ(pc.Row(1).substr(0, 38), "Runtime error 3 at create C:\\\x1b]0;owned");
}

// The PC says the report through its host, which owns standard error: once,
// also when the exit chain ends the program again after the error.
TEST(RunError, TheReportGoesToTheHostsStandardErrorOnce) {
  TestPc pc;
  calls.clear();
  pc::AddExitProc(HaltsAgain);
  testing::internal::CaptureStderr();
  EXPECT_EQ(pc.Run([] { pc::RunError(2, "open CONFIG.9"); }), 9);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Runtime error 2 at open CONFIG.9.\n");
  EXPECT_EQ(pc.ErrorOutput(), (std::vector<std::string>{"Runtime error 2 at open CONFIG.9."}));
  EXPECT_EQ(pc.Trace().back(), "0.000 exit 9");
}

TEST(RunError, GoesThroughTheWindow) {
  TestPc pc;
  // Row 1 of this window is row 3 of the screen, so the report has to appear on row 3 and in the
  // colour set below.
  pc::SetWindow(1, 3, 80, 25);
  pc::SetTextAttr(0x1F);
  testing::internal::CaptureStderr();
  pc.Run([] { pc::RunError(100, "read CONFIG.1"); });
  // The captured text is dropped; capturing only keeps the report out of the test's own output.
  testing::internal::GetCapturedStderr();
  const std::string report = "Runtime error 100 at read CONFIG.1.";
  EXPECT_EQ(pc.Row(3), report + std::string(80 - report.size(), ' '));
  EXPECT_EQ(pc.Attr(3, 1), 0x1F);
}

}  // namespace
