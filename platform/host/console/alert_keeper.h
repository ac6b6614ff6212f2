// The keeper of one page alert command: a fork of the door that starts the
// command, gives it its time, ends its process group past it, and says how
// it ended to the door on a pipe; once the door has gone, it writes the
// line of a command that did not end well on standard error itself.
#pragma once
#include <cstdint>
#include <string>

namespace host::console {

// A word on the keeper's pipe: fixed size, written whole.
struct KeeperReport {
  enum What : int32_t { Started, CannotStart, Exited, Signaled, Stopped };
  int32_t what = Started;
  int32_t value = 0;  // errno, exit code, the signal that ended it
};

struct KeeperJob {
  char** argv = nullptr;
  char** envp = nullptr;
  int output = -1;  // the command's standard output and error; -1: /dev/null
  int report = -1;  // where the reports go
  uint64_t time_limit_ms = 60'000;
  std::string program;  // for the error line, as the sysop wrote it
  std::string node;
};

// Runs in the child of a fork and never returns.
[[noreturn]] void RunKeeper(const KeeperJob& job);

// The line on standard error for a command that did not end well ("" for
// one that did), ending in a newline.
std::string AlertErrorLine(const std::string& program, const std::string& node, const KeeperReport& r,
                           uint64_t time_limit_ms);

// "60 s", "0.5 s": a time limit as the lines say it.
std::string SecondsText(uint64_t ms);

}  // namespace host::console
