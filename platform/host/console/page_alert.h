// The page alert (VANTOREL_ON_PAGE): a command started, without a shell,
// each time the paging steps of a page start. It learns the page from its
// environment: VANTOREL_PAGE_NODE (the node argument as the BBS gave it),
// VANTOREL_PAGE_CALLER and VANTOREL_PAGE_REASON (UTF-8). Its standard input
// is /dev/null and it inherits no descriptor of the door's but its output:
// what it writes to standard output and error becomes trace lines
// ("page-alert: TEXT", at most kKeptOutput bytes a page, the rest counted),
// and without a trace file goes nowhere.
//
// The door never waits for it. A small keeper process (a fork of the door,
// in a process group of its own) starts the command in its own process
// group and gives it its time: past it the group gets SIGTERM, and SIGKILL
// kGraceMs later. The keeper outlives the door if need be, so the time
// holds also for a command still running when the door ends. A command that
// fails, is killed, is stopped or cannot be started is one line on the
// door's standard error (written by the keeper once the door has gone), and
// one trace line.
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/host/console/alert_keeper.h"
#include "platform/host/event_loop.h"
#include "platform/pc/host_interfaces.h"

namespace host::console {

// Output of one page's command kept in the trace; the rest is read and
// counted, never stored.
constexpr size_t kKeptOutput = 4096;
// What one look at a command's output reads at most, so that a command
// that writes without end takes a bounded share of the door's time.
constexpr size_t kReadPerLook = 64 * 1024;
// Past kKeptOutput, the output is read this often at most.
constexpr uint64_t kDiscardIntervalUs = 10'000;
// Between SIGTERM and SIGKILL of a command past its time.
constexpr int kGraceMs = 2000;

class PageAlert {
 public:
  // `words`: the program and its arguments; the program is looked up in
  // PATH unless it holds a slash. `time_limit_ms`: the command's time.
  PageAlert(std::vector<std::string> words, std::string node, pc::TraceSink* trace,
            uint64_t time_limit_ms = 60'000);
  ~PageAlert();
  PageAlert(const PageAlert&) = delete;
  PageAlert& operator=(const PageAlert&) = delete;

  // A page's paging steps start: the command is started. Texts in UTF-8.
  void Start(const std::string& caller, const std::string& reason);
  // Takes (a bounded amount of) what the commands have written and notes the
  // ones that ended; never waits.
  void Service();
  // Commands started and not yet seen to end.
  size_t Running() const { return running_.size(); }
  // While the door's terminal view holds the terminal that standard error
  // goes to, the error lines wait, and come with ReleaseHeldLines() once the
  // view has put the terminal back.
  void HoldErrorLines() { hold_lines_ = true; }
  void ReleaseHeldLines();

 private:
  struct Command : Waitable {
    pid_t keeper = -1;
    int out = -1;     // read end of its output, -1 once at end of file
    int report = -1;  // the keeper's word of the end, -1 once read
    std::string partial;
    size_t kept = 0;       // bytes of output that went into the trace
    uint64_t dropped = 0;  // bytes read past kKeptOutput
    uint64_t next_look_us = 0;  // monotonic; past kKeptOutput
    bool reaped = false;
    // Woken by its output only while that still goes into the trace: past
    // that it is read when the door looks anyway, so that a command writing
    // without end cannot keep the door's waits from waiting.
    int Fd() const override { return kept < kKeptOutput ? out : -1; }
  };
  // True when nothing is left to read now (or ever).
  bool Drain(Command& c);
  void KeepOutput(Command& c, const char* bytes, size_t n);
  void ReadReport(Command& c);
  void Trace(const std::string& event);
  void ErrorLine(const KeeperReport& r);

  std::vector<std::string> words_;
  std::string node_;
  pc::TraceSink* trace_;
  uint64_t time_limit_ms_;
  bool hold_lines_ = false;
  std::string held_lines_;
  std::vector<std::unique_ptr<Command>> running_;
};

}  // namespace host::console
