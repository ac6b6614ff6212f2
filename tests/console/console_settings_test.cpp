// The settings of the local console and the page alert: VANTOREL_CONSOLE=
// listen:PATH, VANTOREL_CONSOLE_GROUP and VANTOREL_ON_PAGE, and what makes
// them unusable.
#include <gtest/gtest.h>

#include <grp.h>
#include <unistd.h>

#include <map>

#include "platform/host/settings.h"

namespace {

// Stands in for the process environment: a name missing from vars gives nullptr, as getenv does
// for an unset variable, so unset and empty stay different. The pointers handed out point into
// vars, which must live until ReadSettings returns.
bool Read(const std::map<std::string, std::string>& vars, host::Settings* s, std::string* error) {
  return host::ReadSettings(
      [&](const char* name) -> const char* {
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
  // Both flags are true here and the listen setting still decides the result.
  EXPECT_EQ(host::ConsoleToUse(s, true, true), host::ConsoleMode::Listen);
  // s still holds the first path, so this read must also replace it. A relative path comes back as
  // written.
  ASSERT_TRUE(Read({{"VANTOREL_CONSOLE", "listen:relative.sock"}}, &s, &error)) << error;
  EXPECT_EQ(s.console_socket, "relative.sock");
}

TEST(ConsoleSettings, TheGroupByNameOrNumber) {
  // The process's own effective group gives a name to look up without assuming one. getgrgid
  // returns null if that id has no entry, and the assertion then stops the test before gr_name is
  // read.
  const group* g = ::getgrgid(::getegid());
  ASSERT_NE(g, nullptr);
  host::Settings s;
  std::string error;
  ASSERT_TRUE(Read({{"VANTOREL_CONSOLE", "listen:x.sock"}, {"VANTOREL_CONSOLE_GROUP", g->gr_name}}, &s, &error))
      << error;
  EXPECT_TRUE(s.console_group_set);
  EXPECT_EQ(s.console_group, ::getegid());
  // A number is expected back as the id itself; the test does not need the host to have a group
  // 4242.
  ASSERT_TRUE(Read({{"VANTOREL_CONSOLE_GROUP", "4242"}}, &s, &error)) << error;
  EXPECT_EQ(s.console_group, 4242u);
}

TEST(ConsoleSettings, TheAlertCommandIsSplitIntoWords) {
  host::Settings s;
  std::string error;
  ASSERT_TRUE(Read({{"VANTOREL_ON_PAGE", "notify-send 'Page on the BBS' \"now\""}}, &s, &error)) << error;
  EXPECT_EQ(s.on_page, (std::vector<std::string>{"notify-send", "Page on the BBS", "now"}));
  // s still holds the three words above, so an unset variable must empty the list.
  ASSERT_TRUE(Read({}, &s, &error));
  EXPECT_TRUE(s.on_page.empty());
}

TEST(ConsoleSettings, UnusableValuesNameTheVariable) {
  // The message is compared whole, as variable=value: reason. In "listen::" the first colon
  // belongs to the value and the second to the message.
  struct Case {
    std::map<std::string, std::string> vars;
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
  };
  for (const Case& c : cases) {
    host::Settings s;
    std::string error;
    EXPECT_FALSE(Read(c.vars, &s, &error)) << c.error;
    EXPECT_EQ(error, c.error);
  }
}

}  // namespace
