// The page alert's command: started without a shell, the page in its
// environment byte for byte, its output in the trace (a bounded amount of
// it), nothing of the door's inherited, a command that cannot start one
// trace line, its time limit with its process group, and one line on
// standard error for a command that did not end well.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <algorithm>
#include <cstdlib>

#include "platform/host/console/page_alert.h"
#include "tests/support/temp_dir.h"

namespace {

using host::console::PageAlert;

// Keeps the trace lines in the order they come. The tests declare it before the alert that gets
// its address, so it is destroyed after that alert.
struct Events : pc::TraceSink {
  std::vector<std::string> lines;
  void Event(const std::string& text) override { lines.push_back(text); }
};

// A directory of the test's own, gone at its end however it ends.
struct TempDir : testsupport::TempDir {
  TempDir() : testsupport::TempDir("vantorel-alert") {}
};

// What the keepers write on standard error while it lasts, read back at its end.
class CapturedErrors {
 public:
  CapturedErrors() {
    file_ = dir_.path + "/stderr";
    const int fd = ::open(file_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    saved_ = ::dup(2);
    ::dup2(fd, 2);
    ::close(fd);
  }
  ~CapturedErrors() { Restore(); }
  std::string Text() {
    Restore();
    return Peek();
  }
  // What is there so far, still capturing.
  std::string Peek() const {
    std::ifstream in(file_);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }

 private:
  void Restore() {
    if (saved_ < 0) return;
    ::dup2(saved_, 2);
    ::close(saved_);
    saved_ = -1;
  }
  TempDir dir_;
  std::string file_;
  int saved_ = -1;
};

std::string Slurp(const std::string& path) {
  // Binary mode keeps the bytes as they are. A file that cannot be opened reads as an empty
  // string, so callers compare with text that is not empty.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Serves the alert until its commands have ended and their output is read.
void Settle(PageAlert& alert, int seconds = 30) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (alert.Running() > 0 && std::chrono::steady_clock::now() < end) {
    alert.Service();
    ::poll(nullptr, 0, 5);
  }
  ASSERT_EQ(alert.Running(), 0u) << "the command did not end";
}

// A shell run by the test as a byte-exact writer: "$1" and the variables are
// expanded once, never evaluated.
std::vector<std::string> DumpVariable(const std::string& name, const std::string& file) {
  // After -c and its script, the next word becomes $0 and the one after it $1, so the second "sh"
  // is a filler and file arrives as "$1". printf %s adds no newline, which lets the file be
  // compared with the variable exactly.
  return {"sh", "-c", "printf %s \"$" + name + "\" > \"$1\"", "sh", file};
}

TEST(PageAlert, TheHostileReasonReachesTheEnvironmentByteForByteAndRunsNothing) {
  TempDir temp;
  const std::string& dir = temp.path;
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
  CapturedErrors errors;
  Events trace;
  PageAlert alert({"sh", "-c", "echo one; echo two >&2; printf 'no newline'; exit 3"}, "1", &trace);
  alert.Start("A", "B");
  Settle(alert);
  const std::vector<std::string> expected = {"page-alert started sh", "page-alert: one", "page-alert: two",
                                             "page-alert: no newline", "page-alert exit 3"};
  EXPECT_EQ(trace.lines, expected);
  // A command that failed is one line on standard error, with its node.
  EXPECT_EQ(errors.Text(), "page alert sh (node 1): exit status 3\n");
}

// The trace is read on a terminal: what the command writes cannot steer it.
TEST(PageAlert, ControlsAndMalformedBytesOfItsOutputAreQuestionMarksInTheTrace) {
  Events trace;
  PageAlert alert({"printf", "A\\033]0;x\\007B\\177C\\302\\233D\\233E\\303\\251F\\360\\237\\231\\202G\\300\\257\\n"},
                  "1", &trace);
  alert.Start("A", "B");
  Settle(alert);
  const std::vector<std::string> expected = {"page-alert started printf",
                                             "page-alert: A?]0;x?B?C?D?E\xC3\xA9" "F\xF0\x9F\x99\x82G??",
                                             "page-alert exit 0"};
  EXPECT_EQ(trace.lines, expected);
}

// The start of the door refuses a program that is not there; one that went
// away since is still said at the page.
TEST(PageAlert, ACommandThatCannotStartIsOneTraceLineAndOneErrorLine) {
  CapturedErrors errors;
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
  EXPECT_EQ(errors.Text(),
            "page alert /nonexistent/alert-command (node 1): cannot start: No such file or directory\n"
            "page alert vantorel-no-such-command-anywhere (node 1): cannot start: No such file or directory\n"
            "page alert /tmp (node 1): cannot start: Permission denied\n");
}

TEST(PageAlert, TheCommandGetsNothingOfTheDoorsButItsOwnOutput) {
  CapturedErrors errors;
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
  EXPECT_EQ(errors.Text(), "");
}

TEST(PageAlert, WithoutATraceTheCommandStillRuns) {
  TempDir temp;
  const std::string& dir = temp.path;
  PageAlert alert(DumpVariable("VANTOREL_PAGE_REASON", dir + "/out"), "1", nullptr);
  alert.Start("A", "why");
  Settle(alert);
  EXPECT_EQ(Slurp(dir + "/out"), "why");
}

bool Alive(pid_t pid) { return ::kill(pid, 0) == 0; }

pid_t PidIn(const std::string& file) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  std::string text;
  while ((text = Slurp(file)).find('\n') == std::string::npos && std::chrono::steady_clock::now() < end)
    ::poll(nullptr, 0, 5);
  return static_cast<pid_t>(std::atol(text.c_str()));
}

// A command past its time is ended with its process group: SIGTERM, and
// SIGKILL when that does not end it; the trace and standard error say so.
TEST(PageAlert, ACommandThatNeverEndsIsStoppedWithItsProcessGroupAfterItsTime) {
  struct Case {
    std::string name;
    std::string script;  // writes the pid of a member of its group to "$1"
    std::string trace_end;
    std::string error;
  } cases[] = {
      {"ends on SIGTERM", "sleep 1000 & echo $! > \"$1\"; wait",
       "page-alert stopped after 0.3 s by signal 15",
       "page alert sh (node 4): still running after 0.3 s: stopped with SIGTERM\n"},
      {"ignores SIGTERM", "trap '' TERM; sleep 1000 & echo $! > \"$1\"; while :; do wait; done",
       "page-alert stopped after 0.3 s by signal 9",
       "page alert sh (node 4): still running after 0.3 s and 2 s after SIGTERM: stopped with SIGKILL\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir temp;
    CapturedErrors errors;
    Events trace;
    PageAlert alert({"sh", "-c", c.script, "sh", temp.path + "/member"}, "4", &trace, 300);
    const auto started = std::chrono::steady_clock::now();
    alert.Start("A", "B");
    const pid_t member = PidIn(temp.path + "/member");
    ASSERT_GT(member, 0);
    Settle(alert);
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_GE(took, std::chrono::milliseconds(300));
    ASSERT_FALSE(trace.lines.empty());
    EXPECT_EQ(trace.lines.back(), c.trace_end);
    EXPECT_EQ(errors.Text(), c.error);
    // The group's other member went with it (given a moment to be reaped
    // by whoever adopted it).
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (Alive(member) && std::chrono::steady_clock::now() < end) {
      if (Slurp("/proc/" + std::to_string(member) + "/stat").find(") Z ") != std::string::npos) break;
      ::poll(nullptr, 0, 5);
    }
    EXPECT_TRUE(!Alive(member) ||
                Slurp("/proc/" + std::to_string(member) + "/stat").find(") Z ") != std::string::npos);
  }
}

// A command that writes without end costs the trace a few kilobytes a page:
// what is past them is read, counted and said, and the command still gets
// its end.
TEST(PageAlert, OutputWithoutEndKeepsASmallTraceAndCountsTheRest) {
  CapturedErrors errors;
  Events trace;
  PageAlert alert({"yes", "a line that repeats"}, "1", &trace, 500);
  alert.Start("A", "B");
  Settle(alert);
  size_t bytes = 0;
  for (const std::string& l : trace.lines) bytes += l.size();
  EXPECT_LE(bytes, host::console::kKeptOutput * 2);
  ASSERT_GE(trace.lines.size(), 4u);
  EXPECT_EQ(trace.lines[1], "page-alert: a line that repeats");
  const auto past = std::find(trace.lines.begin(), trace.lines.end(), "page-alert: output past 4096 bytes is not kept");
  EXPECT_NE(past, trace.lines.end());
  // The count of what was not kept, then the end.
  const std::string& count = trace.lines[trace.lines.size() - 2];
  EXPECT_EQ(count.rfind("page-alert: ", 0), 0u) << count;
  EXPECT_NE(count.find(" bytes of output not kept"), std::string::npos) << count;
  EXPECT_GT(std::atoll(count.c_str() + 12), 0) << count;
  EXPECT_EQ(trace.lines.back(), "page-alert stopped after 0.5 s by signal 15");
}

// Past the kept part every byte is counted: the line says exactly how many.
TEST(PageAlert, WhatIsNotKeptIsCountedExactly) {
  TempDir temp;
  Events trace;
  const std::string big = temp.path + "/big";
  {
    std::ofstream out(big, std::ios::binary);
    out << std::string(1 << 20, 'x');
  }
  PageAlert alert({"cat", big}, "1", &trace);
  alert.Start("A", "B");
  Settle(alert);
  EXPECT_EQ(trace.lines[trace.lines.size() - 2],
            "page-alert: " + std::to_string((1 << 20) - 4096) + " bytes of output not kept");
  EXPECT_EQ(trace.lines.back(), "page-alert exit 0");
  // Cut into lines of 1024 bytes: four kept, then the note.
  ASSERT_EQ(trace.lines.size(), 8u);
  EXPECT_EQ(trace.lines[1], "page-alert: " + std::string(1024, 'x'));
  EXPECT_EQ(trace.lines[5], "page-alert: output past 4096 bytes is not kept");
}

// While the door's view holds the terminal, the lines wait for its end.
TEST(PageAlert, HeldErrorLinesComeOnceReleased) {
  CapturedErrors errors;
  Events trace;
  PageAlert alert({"sh", "-c", "exit 4"}, "2", &trace);
  alert.HoldErrorLines();
  alert.Start("A", "B");
  Settle(alert);
  EXPECT_EQ(trace.lines.back(), "page-alert exit 4");
  EXPECT_EQ(errors.Peek(), "");
  alert.ReleaseHeldLines();
  EXPECT_EQ(errors.Text(), "page alert sh (node 2): exit status 4\n");
}

// A command that ends after the door has gone: its keeper says it, once.
TEST(PageAlert, OnceTheDoorHasGoneTheKeeperSaysHowTheCommandEnded) {
  CapturedErrors errors;
  Events trace;
  {
    PageAlert alert({"sh", "-c", "sleep 0.3; exit 5"}, "3", &trace);
    alert.Start("A", "B");
  }
  const std::string expected = "page alert sh (node 3): exit status 5\n";
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (errors.Peek() != expected && std::chrono::steady_clock::now() < end) ::poll(nullptr, 0, 10);
  // Its keeper has ended too, so nothing more can come.
  ::poll(nullptr, 0, 100);
  EXPECT_EQ(errors.Text(), expected);
}

// The keeper outlives the door if need be: it holds nothing of the door's
// (a caller's socket held there would keep the call up after the door).
TEST(PageAlert, TheKeeperHoldsNothingOfTheDoors) {
  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);  // inheritable, as a handed-over link
  Events trace;
  PageAlert alert({"sleep", "0.5"}, "1", &trace);
  alert.Start("A", "B");
  ASSERT_EQ(alert.Running(), 1u);
  ::close(pair[0]);
  char b;
  EXPECT_EQ(::recv(pair[1], &b, 1, MSG_DONTWAIT), 0) << "another process holds the door's socket";
  ::close(pair[1]);
  Settle(alert);
}

}  // namespace
