// The VANTOREL_* settings: values read, and unusable ones reported with the
// variable and the problem; the programs end with exit code 64 on them.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include "platform/host/link/script_parser.h"
#include "platform/host/settings.h"
#include "tests/support/temp_dir.h"

namespace {

using host::ReadSettings;
using host::Settings;

// Checks the settings at two levels: ReadSettings is called directly on a made-up environment, and
// the built vantorel-fossil program is run to see its exit code, standard error and output files.
// This lookup stands in for the environment in the first kind. It holds its own copy of the map,
// so a temporary map may be passed and the returned pointers last as long as the lookup does. An
// absent variable gives null, which differs from one set to an empty value. The second kind goes
// through RunProgram, inside a temporary directory that the fixture owns.
host::EnvLookup Env(const std::map<std::string, std::string>& vars) {
  return [vars](const char* name) -> const char* {
    auto it = vars.find(name);
    return it == vars.end() ? nullptr : it->second.c_str();
  };
}

TEST(Settings, DefaultsWithNothingSet) {
  Settings s;
  std::string error;
  ASSERT_TRUE(ReadSettings(Env({}), &s, &error));
  EXPECT_EQ(s.console, host::ConsoleMode::Default);
  EXPECT_EQ(s.video, pc::Adapter::Vga);
  EXPECT_EQ(s.rows, 25);
  EXPECT_EQ(s.cursor_col, 1);
  EXPECT_EQ(s.cursor_row, 1);
  EXPECT_EQ(s.heap_bytes, 300000u);
  EXPECT_TRUE(s.fossil_resident);
  EXPECT_FALSE(s.machine_ps2);
  EXPECT_FALSE(s.virtual_clock);
  // The start time is filled in even though the virtual clock is off.
  EXPECT_EQ(s.virtual_start.year, 2026);
  EXPECT_EQ(s.virtual_start.hour, 12);
  EXPECT_EQ(s.virtual_start.weekday, 4);  // a Thursday
  for (const std::string& d : s.drives) EXPECT_TRUE(d.empty());
}

// With no console named, the terminal is used only if both standard input and output are terminals
// and no port is set to stdio. An explicit tty wins over both conditions. A port on fd:0 does not
// count as stdio, although it names the same descriptor.
TEST(Settings, ConsoleByDefaultIsTheTerminalUnlessTheCallerIsOnIt) {
  struct Case {
    std::map<std::string, std::string> vars;
    bool stdin_terminal, stdout_terminal;
    host::ConsoleMode use;
  } cases[] = {
      {{}, true, true, host::ConsoleMode::Tty},
      {{}, false, true, host::ConsoleMode::None},
      {{}, true, false, host::ConsoleMode::None},
      {{{"VANTOREL_COM1", "script:caller.txt"}}, true, true, host::ConsoleMode::Tty},
      {{{"VANTOREL_COM2", "stdio"}}, true, true, host::ConsoleMode::None},
      {{{"VANTOREL_COM8", "stdio,utf8,telnet"}}, true, true, host::ConsoleMode::None},
      {{{"VANTOREL_COM1", "fd:0"}}, true, true, host::ConsoleMode::Tty},
      {{{"VANTOREL_CONSOLE", "none"}}, true, true, host::ConsoleMode::None},
      {{{"VANTOREL_CONSOLE", "tty"}, {"VANTOREL_COM1", "stdio"}}, true, true,
       host::ConsoleMode::Tty},
      {{{"VANTOREL_CONSOLE", "tty"}}, false, false, host::ConsoleMode::Tty},
      {{{"VANTOREL_CONSOLE", "/dev/pts/4"}}, false, false, host::ConsoleMode::Device},
  };
  for (const Case& c : cases) {
    Settings s;
    std::string error;
    ASSERT_TRUE(ReadSettings(Env(c.vars), &s, &error)) << error;
    // Settings are read first and the choice is made afterwards, since it also depends on the two
    // terminal flags, which are not in the environment.
    EXPECT_EQ(host::ConsoleToUse(s, c.stdin_terminal, c.stdout_terminal), c.use)
        << (c.vars.empty() ? std::string("nothing set") : c.vars.begin()->second) << " "
        << c.stdin_terminal << c.stdout_terminal;
  }
}

TEST(Settings, ValuesAreRead) {
  const std::string dir = std::filesystem::temp_directory_path().string();
  Settings s;
  std::string error;
  ASSERT_TRUE(ReadSettings(Env({{"VANTOREL_CONSOLE", "/dev/pts/4"},
                                {"VANTOREL_VIDEO", "mono"},
                                {"VANTOREL_ROWS", "50"},
                                {"VANTOREL_CURSOR", "80,50"},
                                {"VANTOREL_DRIVE_D", dir},
                                {"VANTOREL_COM2", "stdio,telnet"},
                                {"VANTOREL_FOSSIL", "absent"},
                                {"VANTOREL_MACHINE", "ps2"},
                                {"VANTOREL_HEAP", "1234"},
                                {"VANTOREL_CLOCK", "virtual@1999-12-31T23:59:58"},
                                {"VANTOREL_SCREEN", "s.txt"},
                                {"VANTOREL_KEYS", "k.txt"},
                                {"VANTOREL_TRACE", "t.txt"}}),
                           &s, &error))
      << error;
  EXPECT_EQ(s.console, host::ConsoleMode::Device);
  EXPECT_EQ(s.console_device, "/dev/pts/4");
  EXPECT_EQ(s.video, pc::Adapter::Mono);
  EXPECT_EQ(s.rows, 50);
  EXPECT_EQ(s.cursor_col, 80);
  EXPECT_EQ(s.cursor_row, 50);
  // Drives are indexed from A, so D is entry 3. The setting is stored as a resolved path, so the
  // expected value is resolved too, in case the temporary directory is reached through a symbolic
  // link.
  EXPECT_EQ(s.drives['D' - 'A'], std::filesystem::canonical(dir).string());
  // Ports count from 1 and the array from 0, so COM2 is entry 1.
  EXPECT_EQ(s.com[1], "stdio,telnet");
  EXPECT_TRUE(host::UsesStdio(s.com[1]));
  EXPECT_FALSE(s.fossil_resident);
  EXPECT_TRUE(s.machine_ps2);
  EXPECT_EQ(s.heap_bytes, 1234u);
  EXPECT_TRUE(s.virtual_clock);
  EXPECT_EQ(s.virtual_start.year, 1999);
  EXPECT_EQ(s.virtual_start.second, 58);
  // Weekdays count from Sunday as 0.
  EXPECT_EQ(s.virtual_start.weekday, 5);  // a Friday
  EXPECT_EQ(s.screen_file, "s.txt");
  EXPECT_EQ(s.keys_file, "k.txt");
  EXPECT_EQ(s.trace_file, "t.txt");
}

struct BadCase {
  std::map<std::string, std::string> vars;
  // Only the start of the message is compared, so the wording after the variable and value is free
  // unless a case spells it out.
  const char* error_start;
};

class UnusableSettings : public ::testing::TestWithParam<BadCase> {};

TEST_P(UnusableSettings, NameTheVariableAndTheValue) {
  Settings s;
  std::string error;
  EXPECT_FALSE(ReadSettings(Env(GetParam().vars), &s, &error));
  // Searching backwards from position 0 can match only at position 0, so this is a test for a
  // prefix.
  EXPECT_EQ(error.rfind(GetParam().error_start, 0), 0u) << error;
  // The message itself has no line break; the program adds the one that ends the line.
  EXPECT_EQ(error.find('\n'), std::string::npos);
}

// Several cases sit just outside a limit: column 81 of 80, row 26 of 25, column 0 where counting
// starts at 1, and hour 24. Others are well formed but impossible, such as 30 February, or differ
// only in case or in one separator, such as VGA or a space in place of the T.
INSTANTIATE_TEST_SUITE_P(
    Values, UnusableSettings,
    ::testing::Values(
        BadCase{{{"VANTOREL_ROWS", "33"}}, "VANTOREL_ROWS=33: "},
        BadCase{{{"VANTOREL_ROWS", "25x"}}, "VANTOREL_ROWS=25x: "},
        BadCase{{{"VANTOREL_VIDEO", "VGA"}}, "VANTOREL_VIDEO=VGA: "},
        BadCase{{{"VANTOREL_CONSOLE", "ttyx"}}, "VANTOREL_CONSOLE=ttyx: "},
        BadCase{{{"VANTOREL_CURSOR", "81,1"}}, "VANTOREL_CURSOR=81,1: "},
        BadCase{{{"VANTOREL_CURSOR", "1,26"}}, "VANTOREL_CURSOR=1,26: "},
        BadCase{{{"VANTOREL_CURSOR", "0,1"}}, "VANTOREL_CURSOR=0,1: "},
        BadCase{{{"VANTOREL_CURSOR", "5"}}, "VANTOREL_CURSOR=5: "},
        BadCase{{{"VANTOREL_CURSOR", "1,43"}, {"VANTOREL_ROWS", "25"}}, "VANTOREL_CURSOR=1,43: "},
        BadCase{{{"VANTOREL_DRIVE_C", "/no/such/dir"}}, "VANTOREL_DRIVE_C=/no/such/dir: "},
        BadCase{{{"VANTOREL_DRIVE_Z", "/dev/null"}}, "VANTOREL_DRIVE_Z=/dev/null: "},
        BadCase{{{"VANTOREL_FOSSIL", "no"}}, "VANTOREL_FOSSIL=no: "},
        BadCase{{{"VANTOREL_MACHINE", "xt"}}, "VANTOREL_MACHINE=xt: "},
        BadCase{{{"VANTOREL_HEAP", "-1"}}, "VANTOREL_HEAP=-1: "},
        BadCase{{{"VANTOREL_HEAP", "700000"}}, "VANTOREL_HEAP=700000: "},
        BadCase{{{"VANTOREL_CLOCK", "fast"}}, "VANTOREL_CLOCK=fast: "},
        BadCase{{{"VANTOREL_CLOCK", "virtual@2026-02-30T12:00:00"}},
                "VANTOREL_CLOCK=virtual@2026-02-30T12:00:00: "},
        BadCase{{{"VANTOREL_CLOCK", "virtual@2026-01-01 12:00:00"}},
                "VANTOREL_CLOCK=virtual@2026-01-01 12:00:00: "},
        BadCase{{{"VANTOREL_CLOCK", "virtual@2026-01-01T24:00:00"}},
                "VANTOREL_CLOCK=virtual@2026-01-01T24:00:00: "},
        BadCase{{{"VANTOREL_TEST_KILL_REPLACE", "later"}},
                "VANTOREL_TEST_KILL_REPLACE=later: must be partial, flushed or renamed"}));

// The programs themselves, started with settings.
std::string BinDir() {
  // Without the variable, the programs are looked for beside the test's own executable, whose path
  // Linux gives through /proc/self/exe.
  if (const char* bin = std::getenv("VANTOREL_BIN")) return bin;
  return std::filesystem::read_symlink("/proc/self/exe").parent_path().string();
}

struct Outcome {
  // The exit code, or -1 if a signal ended the program. 98 and 99 come from RunProgram's child
  // when it could not start the program or enter the directory.
  int code;
  std::string err;
};

// Runs the program to its end and collects its standard error through a pipe; input and output go
// to /dev/null. There is no time limit, so a program that waits for something holds up the test.
// It sees only the variables given here plus the console setting, and nothing of the test's own
// environment.
Outcome RunProgram(const std::vector<std::string>& env, const std::string& dir) {
  const std::string program = BinDir() + "/vantorel-fossil";
  int pipe_fds[2];
  EXPECT_EQ(pipe(pipe_fds), 0);
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(pipe_fds[1], 2);
    const int null_fd = open("/dev/null", O_RDWR);
    dup2(null_fd, 0);
    dup2(null_fd, 1);
    // File names in the settings are relative, so the program has to start in the test's
    // directory.
    if (chdir(dir.c_str()) != 0) _exit(99);
    std::vector<char*> envp;
    std::vector<std::string> all = env;
    // Must come before the pointers are taken: growing the vector may move the strings and leave
    // the pointers in envp dangling.
    all.push_back("VANTOREL_CONSOLE=none");
    for (std::string& e : all) envp.push_back(e.data());
    envp.push_back(nullptr);
    char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
    execve(program.c_str(), argv, envp.data());
    _exit(98);
  }
  // The parent's copy of the write end has to go first, or the read loop would never see the end
  // of the pipe.
  close(pipe_fds[1]);
  std::string err;
  char buf[256];
  // Reading to the end comes before waitpid. The other way round, a program that filled the pipe
  // would block on its write while the test waited for it to exit.
  for (ssize_t n; (n = read(pipe_fds[0], buf, sizeof buf)) > 0;) err.append(buf, static_cast<size_t>(n));
  close(pipe_fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, err};
}

class Program : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip in SetUp also keeps the test body from running.
    if (!std::filesystem::exists(BinDir() + "/vantorel-fossil")) GTEST_SKIP() << "not built";
  }
  // A file that does not exist reads as an empty string.
  std::string Read(const std::string& name) {
    std::ifstream in(dir_ / name);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }
  // Declared before dir_, which is initialised from it; members are set up in the order of
  // declaration.
  testsupport::TempDir temp_{"vantorel-settings"};
  const std::filesystem::path dir_ = temp_.path;
};

TEST_F(Program, AnUnusableSettingEndsWithExitCode64AndOneLine) {
  const Outcome rows = RunProgram({"VANTOREL_ROWS=33"}, dir_);
  EXPECT_EQ(rows.code, 64);
  EXPECT_EQ(rows.err.rfind("VANTOREL_ROWS=33: ", 0), 0u) << rows.err;
  EXPECT_EQ(std::count(rows.err.begin(), rows.err.end(), '\n'), 1);

  // The temporary stream is closed at the end of this statement, so the keys are on disk before
  // the program starts.
  std::ofstream(dir_ / "keys.txt") << "abc<F11>";
  const Outcome keys = RunProgram({"VANTOREL_KEYS=keys.txt"}, dir_);
  EXPECT_EQ(keys.code, 64);
  EXPECT_EQ(keys.err, "VANTOREL_KEYS=keys.txt: malformed token <F11>\n");

  const Outcome missing = RunProgram({"VANTOREL_KEYS=none.txt"}, dir_);
  EXPECT_EQ(missing.code, 64);
  EXPECT_EQ(missing.err.rfind("VANTOREL_KEYS=none.txt: ", 0), 0u) << missing.err;

  // A locked rate that no FOSSIL driver runs, before any caller is waited for.
  const Outcome rate = RunProgram({"VANTOREL_COM1=tcp-listen:127.0.0.1:1,rate=14400"}, dir_);
  // Had the program begun listening first, RunProgram would still be waiting for it to end.
  EXPECT_EQ(rate.code, 64);
  EXPECT_EQ(rate.err.rfind("VANTOREL_COM1=tcp-listen:127.0.0.1:1,rate=14400: ", 0), 0u) << rate.err;
  EXPECT_NE(rate.err.find("rate=14400"), std::string::npos) << rate.err;

  const Outcome trace = RunProgram({"VANTOREL_TRACE=/no/such/dir/t.txt"}, dir_);
  EXPECT_EQ(trace.code, 64);
  EXPECT_EQ(trace.err.rfind("VANTOREL_TRACE=/no/such/dir/t.txt: ", 0), 0u) << trace.err;
}

// Settings that look harmless but cannot work: each one line naming the
// variable and what is wrong, exit code 64, before the door starts.
TEST_F(Program, SettingsThatCannotWorkAreRefused) {
  std::filesystem::create_directories(dir_ / "keys.d");
  // One byte over the limit; full.txt below has exactly the limit and is accepted, which pins the
  // boundary from both sides.
  std::ofstream(dir_ / "big.txt") << std::string(host::kMaxScriptBytes + 1, 'a');
  const std::string too_big = ": larger than " + std::to_string(host::kMaxScriptBytes) + " bytes\n";
  // Each err is the complete standard error, final line break included, so any extra line fails
  // the case. /dev/zero never ends, so reading has to stop at the limit by itself. The ports
  // outside COM1 to COM8 are refused for their names, even when the value is empty, as with COM10.
  struct Case {
    std::string setting, err;
  } cases[] = {
      {"VANTOREL_KEYS=keys.d", "VANTOREL_KEYS=keys.d: cannot read: Is a directory\n"},
      {"VANTOREL_KEYS=/dev/zero", "VANTOREL_KEYS=/dev/zero: cannot read" + too_big},
      {"VANTOREL_KEYS=big.txt", "VANTOREL_KEYS=big.txt: cannot read" + too_big},
      {"VANTOREL_COM1=script:keys.d",
       "VANTOREL_COM1=script:keys.d: cannot read script keys.d: Is a directory\n"},
      {"VANTOREL_COM2=script:/dev/zero",
       "VANTOREL_COM2=script:/dev/zero: cannot read script /dev/zero" + too_big},
      {"VANTOREL_COM1=stdio,telnet,telnet",
       "VANTOREL_COM1=stdio,telnet,telnet: option telnet given twice\n"},
      {"VANTOREL_COM3=script:big.txt,out=a.bin,out=b.bin",
       "VANTOREL_COM3=script:big.txt,out=a.bin,out=b.bin: option out given twice\n"},
      {"VANTOREL_COM1=", "VANTOREL_COM1=: empty: no link given\n"},
      {"VANTOREL_COM8=", "VANTOREL_COM8=: empty: no link given\n"},
      {"VANTOREL_COM9=stdio", "VANTOREL_COM9=stdio: no such port (COM1 to COM8)\n"},
      {"VANTOREL_COM0=stdio", "VANTOREL_COM0=stdio: no such port (COM1 to COM8)\n"},
      {"VANTOREL_COM10=", "VANTOREL_COM10=: no such port (COM1 to COM8)\n"},
      {"VANTOREL_COM=stdio", "VANTOREL_COM=stdio: no such port (COM1 to COM8)\n"},
      {"VANTOREL_TRACE=/dev/full", "VANTOREL_TRACE=/dev/full: cannot write: No space left on device\n"},
      // A value with a line break and a terminal control: still one line.
      {"VANTOREL_ROWS=2\n5\x1b]0;x\x07", "VANTOREL_ROWS=2\\x0A5\\x1B]0;x\\x07: must be 25, 43 or 50\n"},
  };
  for (const Case& c : cases) {
    const Outcome outcome = RunProgram({c.setting}, dir_);
    EXPECT_EQ(outcome.code, 64) << c.setting;
    EXPECT_EQ(outcome.err, c.err) << c.setting;
  }
  // A file of exactly the largest size is a script like any other: the door
  // starts (and, given no node, ends with its usage line, on standard error
  // too).
  std::ofstream(dir_ / "full.txt") << std::string(host::kMaxScriptBytes, 'a');
  const Outcome largest = RunProgram({"VANTOREL_KEYS=full.txt"}, dir_);
  EXPECT_EQ(largest.code, 0) << largest.err;
  EXPECT_EQ(largest.err, "Usage  : DOORNAME <Node Number>\n");
}

TEST_F(Program, EveryEndLeavesTheScreenAndTheTrace) {
  // On the virtual clock no time passes before the exit, hence the 0.000 in the last trace line.
  const Outcome usage = RunProgram(
      {"VANTOREL_CLOCK=virtual", "VANTOREL_SCREEN=screen.txt", "VANTOREL_TRACE=trace.txt"}, dir_);
  EXPECT_EQ(usage.code, 0) << usage.err;
  const std::string screen = Read("screen.txt");
  EXPECT_EQ(screen.substr(0, screen.find('\n')), "screen 25 rows, cursor 1,4, cursor shown");
  EXPECT_NE(screen.find("Usage  : DOORNAME <Node Number>"), std::string::npos);
  // 52 lines in all; both blocks of 25 follow from the default of 25 rows.
  EXPECT_EQ(std::count(screen.begin(), screen.end(), '\n'), 1 + 25 + 1 + 25);
  const std::string trace = Read("trace.txt");
  // Takes the last line: the search starts before the final line break and so finds the one that
  // ends the line above. If there is only one line, nothing is found, npos + 1 wraps to 0 and the
  // whole text is taken.
  EXPECT_EQ(trace.substr(trace.rfind('\n', trace.size() - 2) + 1), "0.000 exit 0\n");
}

}  // namespace
