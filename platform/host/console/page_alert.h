// The page alert (VANTOREL_ON_PAGE): a command started, without a shell,
// each time the paging steps of a page start. It learns the page from its
// environment: VANTOREL_PAGE_NODE (the node argument as the BBS gave it),
// VANTOREL_PAGE_CALLER and VANTOREL_PAGE_REASON (UTF-8). Its standard input
// is /dev/null and it inherits no descriptor of the door's but its output:
// what it writes to standard output and error becomes trace lines
// ("page-alert: TEXT"), and without a trace file goes nowhere. The door never
// waits for it; one still running when the door ends is left to finish. A
// command that cannot be started is one trace line.
#pragma once
#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/host/event_loop.h"
#include "platform/pc/host_interfaces.h"

namespace host::console {

class PageAlert {
 public:
  // `words`: the program and its arguments; the program is looked up in
  // PATH unless it holds a slash.
  PageAlert(std::vector<std::string> words, std::string node, pc::TraceSink* trace);
  ~PageAlert();
  PageAlert(const PageAlert&) = delete;
  PageAlert& operator=(const PageAlert&) = delete;

  // A page's paging steps start: the command is started. Texts in UTF-8.
  void Start(const std::string& caller, const std::string& reason);
  // Takes what the commands have written and notes the ones that ended.
  void Service();
  // Commands started and not yet seen to end.
  size_t Running() const { return running_.size(); }

 private:
  struct Command : Waitable {
    pid_t pid = -1;
    int out = -1;  // read end of its output, -1 once at end of file
    std::string partial;
    bool exited = false;
    int Fd() const override { return out; }
  };
  void Drain(Command& c, bool at_end);
  void Trace(const std::string& event);

  std::vector<std::string> words_;
  std::string node_;
  pc::TraceSink* trace_;
  std::vector<std::unique_ptr<Command>> running_;
};

}  // namespace host::console
