#include "platform/host/page_report.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/pc/keyboard.h"

namespace host {

std::string HexOf(const std::string& bytes) {
  if (bytes.empty()) return "-";
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : bytes) {
    out.push_back(kDigits[c >> 4]);
    out.push_back(kDigits[c & 15]);
  }
  return out;
}

PageReport::PageReport(int fd, pc::HostClock* clock, std::function<bool()> caller_gone)
    : fd_(fd), clock_(clock), caller_gone_(std::move(caller_gone)) {}

void PageReport::ActivityReported(const pc::Activity& activity) {
  if (paging_ && activity.kind != pc::ActivityKind::Paging) {
    // The paging loop reports idle as it leaves, before anything else runs:
    // its last look at the keyboard tells a key from steps that ran out.
    if (caller_gone_ && caller_gone_())
      EndPage("hangup");
    else if (activity.seconds_left <= 0)
      EndPage("limit");
    else
      EndPage(pc::LastKeyCheckFoundKey() ? "answered" : "unanswered");
  }
  if (activity.kind == pc::ActivityKind::Paging && !paging_) {
    const pc::CivilTime t = clock_->LocalTimeAt(clock_->Now());
    char when[32];
    std::snprintf(when, sizeof when, "%04d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour,
                  t.minute, t.second);
    paging_ = true;
    Append(std::string(kPageStartWord) + " " + when + " " + HexOf(activity.caller) + " " +
           HexOf(activity.reason));
  }
}

void PageReport::Ended(int code) {
  if (!paging_) return;
  EndPage(code > 128 ? "signal " + std::to_string(code - 128) : "exit " + std::to_string(code));
}

void PageReport::EndPage(const std::string& how) {
  paging_ = false;
  Append(std::string(kPageEndWord) + " " + how);
}

// Never holds the door up: a report that cannot be written is left out, and
// one cut short (a full disk) is cut back, so that the reader never finds
// half a line with the next glued to it.
void PageReport::Append(const std::string& line) {
  const std::string text = line + "\n";
  struct stat st {};
  const bool sized = ::fstat(fd_, &st) == 0;
  ssize_t n;
  do n = ::write(fd_, text.data(), text.size());
  while (n < 0 && errno == EINTR);
  if (n >= 0 && static_cast<size_t>(n) != text.size() && sized) {
    int ignored = ::ftruncate(fd_, st.st_size);
    (void)ignored;
  }
}

}  // namespace host
