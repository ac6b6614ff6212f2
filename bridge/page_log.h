// The page log: one line for each page, written as soon as the page's end is
// known, so that the sysop learns who paged, why, and what came of it.
// Nodes add to it at the same time; each line goes in whole, in one locked
// write, or not at all.
#pragma once
#include <string>

namespace bridge {

struct LoggedPage {
  std::string started;  // "YYYY-MM-DD HH:MM:SS", the door's local time
  int node = 0;
  std::string caller;   // CP437, as the door has it
  std::string reason;   // CP437
  std::string how;      // answered, unanswered, hangup, limit, "signal SIGTERM", ...
};

// "YYYY-MM-DD HH:MM:SS node N CALLER<TAB>HOW<TAB>REASON": the time the page
// started, then the texts as UTF-8 with control bytes as '?' (so no text can
// hold a tab or start a line of its own).
std::string PageLogLine(const LoggedPage& page);

// A page log that can be added to: absent, or a regular file of this user
// (never a symbolic link, a FIFO or a device). Throws SetupError naming it.
void CheckPageLog(const std::string& log);

// Adds the page's line. A write cut short (a full disk) is cut back to the
// file's size before it, so the log never holds half a line. Throws
// SetupError naming the log.
void LogPage(const std::string& log, const LoggedPage& page);

}  // namespace bridge
