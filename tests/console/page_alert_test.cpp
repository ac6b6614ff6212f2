// The page alert's command: started without a shell, the page in its
// environment byte for byte, its output in the trace, nothing of the door's
// inherited, and a command that cannot start one trace line.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/host/console/page_alert.h"
#include "tests/support/remove_at_exit.h"

namespace {

using host::console::PageAlert;

struct Events : pc::TraceSink {
  std::vector<std::string> lines;
  void Event(const std::string& text) override { lines.push_back(text); }
};

std::string TempDir(const std::string& name) {
  const auto dir = std::filesystem::temp_directory_path() /
                   ("vantorel-alert-" + std::to_string(::getpid()) + "-" + name);
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  testsupport::RemoveAtExit(dir.string());
  return dir.string();
}

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Serves the alert until its commands have ended and their output is read.
void Settle(PageAlert& alert) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (alert.Running() > 0 && std::chrono::steady_clock::now() < end) {
    alert.Service();
    ::poll(nullptr, 0, 5);
  }
  ASSERT_EQ(alert.Running(), 0u) << "the command did not end";
}

// A shell run by the test as a byte-exact writer: "$1" and the variables are
// expanded once, never evaluated.
std::vector<std::string> DumpVariable(const std::string& name, const std::string& file) {
  return {"sh", "-c", "printf %s \"$" + name + "\" > \"$1\"", "sh", file};
}

TEST(PageAlert, TheHostileReasonReachesTheEnvironmentByteForByteAndRunsNothing) {
  const std::string dir = TempDir("hostile");
  const std::string reason =
      "it's \"urgent\" $(touch " + dir + "/ran1) `touch " + dir + "/ran2`; touch " + dir +
      "/ran3\nsecond line | > " + dir + "/ran4 & \\ * ~ \xC3\xA9";
  const std::string caller = "Ren\xC3\xA9 O'Hara; $(id)";
  Events trace;
  for (const char* var : {"VANTOREL_PAGE_REASON", "VANTOREL_PAGE_CALLER", "VANTOREL_PAGE_NODE"}) {
    PageAlert alert(DumpVariable(var, dir + "/" + var), "07", &trace);
    alert.Start(caller, reason);
    Settle(alert);
  }
  EXPECT_EQ(Slurp(dir + "/VANTOREL_PAGE_REASON"), reason);
  EXPECT_EQ(Slurp(dir + "/VANTOREL_PAGE_CALLER"), caller);
  EXPECT_EQ(Slurp(dir + "/VANTOREL_PAGE_NODE"), "07");
  for (const char* ran : {"ran1", "ran2", "ran3", "ran4"})
    EXPECT_FALSE(std::filesystem::exists(dir + "/" + ran)) << ran;
}

TEST(PageAlert, ItsOutputBecomesTraceLinesAndItsEndIsNoted) {
  Events trace;
  PageAlert alert({"sh", "-c", "echo one; echo two >&2; printf 'no newline'; exit 3"}, "1", &trace);
  alert.Start("A", "B");
  Settle(alert);
  const std::vector<std::string> expected = {"page-alert started sh", "page-alert: one", "page-alert: two",
                                             "page-alert: no newline", "page-alert exit 3"};
  EXPECT_EQ(trace.lines, expected);
}

TEST(PageAlert, ACommandThatCannotStartIsOneTraceLine) {
  Events trace;
  struct Case {
    std::string program;
    std::string says;
  } cases[] = {
      {"/nonexistent/alert-command", "No such file or directory"},
      {"vantorel-no-such-command-anywhere", "No such file or directory"},
      {"/tmp", "Permission denied"},
  };
  for (const Case& c : cases) {
    trace.lines.clear();
    PageAlert alert({c.program, "x"}, "1", &trace);
    alert.Start("A", "B");
    EXPECT_EQ(alert.Running(), 0u);
    ASSERT_EQ(trace.lines.size(), 1u) << c.program;
    EXPECT_EQ(trace.lines[0], "page-alert cannot start " + c.program + ": " + c.says);
  }
}

TEST(PageAlert, TheCommandGetsNothingOfTheDoorsButItsOwnOutput) {
  // Descriptors the door holds without close-on-exec (a handed-over link,
  // a socket).
  const int held = ::open("/dev/null", O_RDONLY);
  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  ASSERT_GE(held, 3);
  const std::string fds = std::to_string(held) + " " + std::to_string(pair[0]) + " " + std::to_string(pair[1]);
  Events trace;
  PageAlert alert({"sh", "-c",
                   "for n in " + fds + "; do [ -e /proc/$$/fd/$n ] && echo leaked $n; done; "
                   "[ \"$(readlink /proc/$$/fd/0)\" = /dev/null ] && echo input-is-null; "
                   "read line && echo read-something; echo checked"},
                  "1", &trace);
  alert.Start("A", "B");
  Settle(alert);
  ::close(held);
  ::close(pair[0]);
  ::close(pair[1]);
  const std::vector<std::string> expected = {"page-alert started sh", "page-alert: input-is-null",
                                             "page-alert: checked", "page-alert exit 0"};
  EXPECT_EQ(trace.lines, expected);
}

TEST(PageAlert, WithoutATraceTheCommandStillRuns) {
  const std::string dir = TempDir("untraced");
  PageAlert alert(DumpVariable("VANTOREL_PAGE_REASON", dir + "/out"), "1", nullptr);
  alert.Start("A", "why");
  Settle(alert);
  EXPECT_EQ(Slurp(dir + "/out"), "why");
}

}  // namespace
