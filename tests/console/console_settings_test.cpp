// The settings of the local console and the page alert: VANTOREL_CONSOLE=
// listen:PATH, VANTOREL_CONSOLE_GROUP, VANTOREL_ON_PAGE and
// VANTOREL_ON_PAGE_TIMEOUT, and what makes them unusable (an alert program
// that cannot run among them).
#include <gtest/gtest.h>

#include <grp.h>
#include <unistd.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>

#include "platform/host/settings.h"
#include "tests/support/temp_dir.h"

namespace {

// Runs host::ReadSettings on a map instead of the real environment and checks what it makes of the
// console and page-alert variables. Read wraps the map in a lookup callback and hands on the
// result, the filled Settings and the error text. The tests then compare single fields after a
// good read, or the exact message after a refused one. Some tests read twice into the same
// Settings, so they also check that a later read replaces what an earlier one left.
bool Read(const std::map<std::string, std::string>& vars, host::Settings* s, std::string* error) {
  return host::ReadSettings(
      [&](const char* name) -> const char* {
        // A name missing from the map gives nullptr, as getenv does for an unset variable; one
        // present but empty would give "" instead.
        auto it = vars.find(name);
        return it == vars.end() ? nullptr : it->second.c_str();
      },
      s, error);
}

TEST(ConsoleSettings, ListenTakesThePathAndIsTheConsoleToUseEvenOnATerminal) {
  host::Settings s;
  std::string error;
  ASSERT_TRUE(Read({{"VANTOREL_CONSOLE", "listen:/run/bbs/node3.sock"}}, &s, &error)) << error;
  EXPECT_EQ(s.console, host::ConsoleMode::Listen);
  EXPECT_EQ(s.console_socket, "/run/bbs/node3.sock");
  EXPECT_FALSE(s.console_group_set);
  // An explicit listen setting stands even with both flags true.
  EXPECT_EQ(host::ConsoleToUse(s, true, true), host::ConsoleMode::Listen);
  // The relative path must come back as written, not resolved against the working directory.
  ASSERT_TRUE(Read({{"VANTOREL_CONSOLE", "listen:relative.sock"}}, &s, &error)) << error;
  EXPECT_EQ(s.console_socket, "relative.sock");
}

TEST(ConsoleSettings, TheGroupByNameOrNumber) {
  // The effective group needs an entry in the group database, or the test stops at the next line.
  const group* g = ::getgrgid(::getegid());
  ASSERT_NE(g, nullptr);
  host::Settings s;
  std::string error;
  ASSERT_TRUE(Read({{"VANTOREL_CONSOLE", "listen:x.sock"}, {"VANTOREL_CONSOLE_GROUP", g->gr_name}}, &s, &error))
      << error;
  EXPECT_TRUE(s.console_group_set);
  EXPECT_EQ(s.console_group, ::getegid());
  // The number is taken without VANTOREL_CONSOLE being set.
  ASSERT_TRUE(Read({{"VANTOREL_CONSOLE_GROUP", "4242"}}, &s, &error)) << error;
  EXPECT_EQ(s.console_group, 4242u);
}

TEST(ConsoleSettings, TheAlertCommandIsSplitIntoWords) {
  host::Settings s;
  std::string error;
  // PATH is not in this map, so the callback reports it unset, and sh must be found all the same.
  ASSERT_TRUE(Read({{"VANTOREL_ON_PAGE", "sh 'Page on the BBS' \"now\""}}, &s, &error)) << error;
  EXPECT_EQ(s.on_page, (std::vector<std::string>{"sh", "Page on the BBS", "now"}));
  EXPECT_EQ(s.on_page_timeout_s, 60);
  // An empty environment must clear the command left by the read above.
  ASSERT_TRUE(Read({}, &s, &error));
  EXPECT_TRUE(s.on_page.empty());
  ASSERT_TRUE(Read({{"VANTOREL_ON_PAGE_TIMEOUT", "5"}}, &s, &error)) << error;
  EXPECT_EQ(s.on_page_timeout_s, 5);
}

void MakeFile(const std::string& path, mode_t mode) {
  // The temporary stream closes at the end of this statement, so the text is written before chmod
  // sets the exact mode, whatever the umask.
  std::ofstream(path) << "#!/bin/sh\n";
  ::chmod(path.c_str(), mode);
}

// The program is looked for at start as the exec at each page would look
// for it: one that is not there or cannot run is refused then.
TEST(ConsoleSettings, TheAlertProgramMustBeThereAndRunnable) {
  testsupport::TempDir t("vantorel-settings");
  const std::string d = t.path;
  std::filesystem::create_directories(d + "/bin");
  std::filesystem::create_directories(d + "/other");
  // Directories normally carry execute bits, so a permission check alone would let this one pass
  // as a program.
  std::filesystem::create_directories(d + "/bin/adir");
  MakeFile(d + "/bin/alert", 0755);
  MakeFile(d + "/bin/plain", 0644);
  // Shares its name with the 0644 file in bin: searching bin then other finds this one, while bin
  // alone ends in "is not executable".
  MakeFile(d + "/other/plain", 0755);
  MakeFile(d + "/noexec", 0644);
  ::mkfifo((d + "/fifo").c_str(), 0755);
  struct Case {
    // A command containing a slash is used as it is, so /nonexistent as PATH does no harm there.
    std::string command, path;
    std::string error;  // "" when it is usable
  } cases[] = {
      {"alert now", d + "/bin", ""},
      {d + "/bin/alert", "/nonexistent", ""},
      // Past one that cannot run, PATH goes on, as the exec does.
      {"plain", d + "/bin:" + d + "/other", ""},
      {"missing-alert x", d + "/bin:" + d + "/other", "missing-alert: not found in PATH"},
      {"plain", d + "/bin", d + "/bin/plain: is not executable"},
      {"adir", d + "/bin", d + "/bin/adir: is a directory"},
      {d + "/nothing-here", d + "/bin", d + "/nothing-here: No such file or directory"},
      {d + "/noexec", d + "/bin", d + "/noexec: is not executable"},
      {d + "/fifo", d + "/bin", d + "/fifo: is not a regular file"},
      {d + "/bin", d + "/bin", d + "/bin: is a directory"},
  };
  for (const Case& c : cases) {
    host::Settings s;
    std::string error;
    const bool ok = Read({{"VANTOREL_ON_PAGE", c.command}, {"PATH", c.path}}, &s, &error);
    if (c.error.empty()) {
      EXPECT_TRUE(ok) << c.command << ": " << error;
    } else {
      EXPECT_FALSE(ok) << c.command;
      // The prefix repeats the whole command, the rest only its program:
      // "VANTOREL_ON_PAGE=missing-alert x: missing-alert: not found in PATH".
      EXPECT_EQ(error, "VANTOREL_ON_PAGE=" + c.command + ": " + c.error);
    }
  }
}

TEST(ConsoleSettings, UnusableValuesNameTheVariable) {
  struct Case {
    std::map<std::string, std::string> vars;
    // The full message, value included: "listen:" shows as "listen::" because the separator's
    // colon follows its own. The timeouts 0 and 3601 sit just outside the range, and "1m" shows
    // that a leading digit is not enough.
    std::string error;
  } cases[] = {
      {{{"VANTOREL_CONSOLE", "listen:"}},
       "VANTOREL_CONSOLE=listen:: must be tty, none, listen:PATH or the path of a terminal device"},
      {{{"VANTOREL_CONSOLE", "listen"}},
       "VANTOREL_CONSOLE=listen: must be tty, none, listen:PATH or the path of a terminal device"},
      {{{"VANTOREL_CONSOLE_GROUP", "no-such-group-here"}}, "VANTOREL_CONSOLE_GROUP=no-such-group-here: no such group"},
      {{{"VANTOREL_ON_PAGE", "mail -s 'open"}}, "VANTOREL_ON_PAGE=mail -s 'open: a single quote is not closed"},
      {{{"VANTOREL_ON_PAGE", "say \"open"}}, "VANTOREL_ON_PAGE=say \"open: a double quote is not closed"},
      {{{"VANTOREL_ON_PAGE", "   "}}, "VANTOREL_ON_PAGE=   : no command"},
      {{{"VANTOREL_ON_PAGE_TIMEOUT", "0"}}, "VANTOREL_ON_PAGE_TIMEOUT=0: must be 1 to 3600 seconds"},
      {{{"VANTOREL_ON_PAGE_TIMEOUT", "3601"}}, "VANTOREL_ON_PAGE_TIMEOUT=3601: must be 1 to 3600 seconds"},
      {{{"VANTOREL_ON_PAGE_TIMEOUT", "1m"}}, "VANTOREL_ON_PAGE_TIMEOUT=1m: must be 1 to 3600 seconds"},
  };
  for (const Case& c : cases) {
    host::Settings s;
    std::string error;
    EXPECT_FALSE(Read(c.vars, &s, &error)) << c.error;
    EXPECT_EQ(error, c.error);
  }
}

}  // namespace
