// The door's pages as its host side sees them, told to the program that
// started it (vantorel-door) so that a page is in that program's log however
// the door ends, even when it is killed while paging. VANTOREL_PAGE_REPORT
// names an inherited descriptor of a regular file; each line is appended in
// one write, whole or not at all:
//
//   start YYYY-MM-DD HH:MM:SS CALLER REASON   the paging steps started
//   end HOW                                   the page ended
//
// CALLER and REASON are the door's CP437 bytes in hexadecimal ("-" for none),
// the time the PC's local time. HOW is answered (a local key stopped the
// paging), unanswered (the steps ran out), hangup (the caller's carrier was
// gone by the page's end), limit (the caller's time was used up by then),
// "signal N" (an end signal ended the program while paging) or "exit N"
// (the program ended some other way while paging).
#pragma once
#include <functional>
#include <string>

#include "platform/pc/host_interfaces.h"

namespace host {

constexpr const char* kPageStartWord = "start";
constexpr const char* kPageEndWord = "end";

class PageReport {
 public:
  // `caller_gone` says whether a caller's link has lost its carrier.
  PageReport(int fd, pc::HostClock* clock, std::function<bool()> caller_gone);
  PageReport(const PageReport&) = delete;
  PageReport& operator=(const PageReport&) = delete;

  void ActivityReported(const pc::Activity& activity);
  // At every end of the program, with its exit code.
  void Ended(int code);

 private:
  void Append(const std::string& line);
  void EndPage(const std::string& how);

  int fd_;
  pc::HostClock* clock_;
  std::function<bool()> caller_gone_;
  bool paging_ = false;
};

// "ABCD" for the bytes 0xAB 0xCD, "-" for none.
std::string HexOf(const std::string& bytes);

}  // namespace host
