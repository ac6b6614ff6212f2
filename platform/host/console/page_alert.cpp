#include "platform/host/console/page_alert.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "platform/host/console/alert_keeper.h"
#include "platform/host/host_clocks.h"

extern char** environ;

namespace host::console {
namespace {

constexpr const char* kNodeVar = "VANTOREL_PAGE_NODE=";
constexpr const char* kCallerVar = "VANTOREL_PAGE_CALLER=";
constexpr const char* kReasonVar = "VANTOREL_PAGE_REASON=";
// A line without end is cut into trace lines of this length.
constexpr size_t kMaxLine = 1024;

bool IsPageVariable(const char* entry) {
  for (const char* name : {kNodeVar, kCallerVar, kReasonVar})
    if (std::strncmp(entry, name, std::strlen(name)) == 0) return true;
  return false;
}

// A line of the command's output as it goes into the trace, which a sysop
// reads on a terminal: one line of text, so control bytes (C0, DEL, C1 raw or
// as UTF-8) and bytes that are not well-formed UTF-8 show as '?'.
std::string TraceText(const std::string& line) {
  std::string out;
  out.reserve(line.size());
  size_t i = 0;
  while (i < line.size()) {
    const unsigned char c = static_cast<unsigned char>(line[i]);
    if (c < 0x80) {
      out += (c < 32 && c != '\t') || c == 0x7f ? '?' : static_cast<char>(c);
      ++i;
      continue;
    }
    const size_t length = c >= 0xc2 && c <= 0xdf ? 2 : c >= 0xe0 && c <= 0xef ? 3 : c >= 0xf0 && c <= 0xf4 ? 4 : 0;
    uint32_t code = length == 2 ? c & 0x1f : length == 3 ? c & 0x0f : c & 0x07;
    bool well_formed = length != 0 && i + length <= line.size();
    for (size_t k = 1; well_formed && k < length; ++k) {
      const unsigned char next = static_cast<unsigned char>(line[i + k]);
      if ((next & 0xc0) != 0x80) well_formed = false;
      code = code << 6 | (next & 0x3f);
    }
    // Overlong forms, surrogates and past U+10FFFF are not UTF-8.
    if (well_formed && ((length == 3 && code < 0x800) || (length == 4 && (code < 0x10000 || code > 0x10ffff)) ||
                        (code >= 0xd800 && code <= 0xdfff)))
      well_formed = false;
    if (well_formed) {
      if (code <= 0x9f) out += '?';  // a C1 control
      else out.append(line, i, length);
      i += length;
    } else {
      out += '?';
      ++i;
    }
  }
  return out;
}

}  // namespace

PageAlert::PageAlert(std::vector<std::string> words, std::string node, pc::TraceSink* trace,
                     uint64_t time_limit_ms)
    : words_(std::move(words)), node_(std::move(node)), trace_(trace), time_limit_ms_(time_limit_ms) {}

PageAlert::~PageAlert() {
  // What the keepers have said already is said here (the trace has had
  // its end): past this, they say it themselves.
  trace_ = nullptr;
  for (auto& c : running_) ReadReport(*c);
  ReleaseHeldLines();
  // Left running: the door does not wait for them, and their keepers give
  // them the rest of their time (a write after the door has gone fails, it
  // does not stop them: SIGPIPE is ignored for them).
  for (auto& c : running_) {
    RemoveWaitable(c.get());
    if (c->out >= 0) ::close(c->out);
    if (c->report >= 0) ::close(c->report);
  }
}

void PageAlert::Trace(const std::string& event) {
  if (trace_ != nullptr) trace_->Event(event);
}

void PageAlert::ErrorLine(const KeeperReport& r) {
  const std::string line = AlertErrorLine(words_[0], node_, r, time_limit_ms_);
  if (line.empty()) return;
  if (hold_lines_) {
    // A few lines at most: one per page.
    if (held_lines_.size() < 64 * 1024) held_lines_ += line;
    return;
  }
  (void)!::write(2, line.data(), line.size());
}

void PageAlert::ReleaseHeldLines() {
  hold_lines_ = false;
  if (!held_lines_.empty()) (void)!::write(2, held_lines_.data(), held_lines_.size());
  held_lines_.clear();
}

void PageAlert::Start(const std::string& caller, const std::string& reason) {
  Service();
  std::vector<std::string> env_strings = {kNodeVar + node_, kCallerVar + caller, kReasonVar + reason};
  std::vector<char*> env;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e)
    if (!IsPageVariable(*e)) env.push_back(*e);
  for (std::string& s : env_strings) env.push_back(s.data());
  env.push_back(nullptr);
  std::vector<char*> argv;
  for (std::string& w : words_) argv.push_back(w.data());
  argv.push_back(nullptr);

  int out_fds[2] = {-1, -1};
  const bool traced = trace_ != nullptr && ::pipe2(out_fds, O_CLOEXEC) == 0;
  int report_fds[2];
  if (::pipe2(report_fds, O_CLOEXEC) != 0) {
    if (traced) {
      ::close(out_fds[0]);
      ::close(out_fds[1]);
    }
    Trace("page-alert cannot start " + words_[0] + ": " + std::strerror(errno));
    return;
  }
  KeeperJob job;
  job.argv = argv.data();
  job.envp = env.data();
  job.output = traced ? out_fds[1] : -1;
  job.report = report_fds[1];
  job.time_limit_ms = time_limit_ms_;
  job.program = words_[0];
  job.node = node_;
  const pid_t keeper = ::fork();
  if (keeper == 0) RunKeeper(job);
  const int fork_errno = errno;
  ::close(report_fds[1]);
  if (traced) ::close(out_fds[1]);
  KeeperReport first;
  first.what = KeeperReport::CannotStart;
  first.value = fork_errno;
  if (keeper > 0) {
    // The keeper says at once whether the exec went through.
    ssize_t n;
    do n = ::read(report_fds[0], &first, sizeof first);
    while (n < 0 && errno == EINTR);
    if (n != sizeof first) {
      first.what = KeeperReport::CannotStart;
      first.value = EIO;
    }
  }
  if (first.what != KeeperReport::Started) {
    if (keeper > 0) ::waitpid(keeper, nullptr, 0);
    ::close(report_fds[0]);
    if (traced) ::close(out_fds[0]);
    Trace("page-alert cannot start " + words_[0] + ": " + std::strerror(first.value));
    ErrorLine(first);
    return;
  }
  Trace("page-alert started " + words_[0]);
  auto c = std::make_unique<Command>();
  c->keeper = keeper;
  c->report = report_fds[0];
  ::fcntl(c->report, F_SETFL, ::fcntl(c->report, F_GETFL) | O_NONBLOCK);
  if (traced) {
    c->out = out_fds[0];
    ::fcntl(c->out, F_SETFL, ::fcntl(c->out, F_GETFL) | O_NONBLOCK);
    AddWaitable(c.get());
  }
  running_.push_back(std::move(c));
}

void PageAlert::KeepOutput(Command& c, const char* bytes, size_t n) {
  const size_t take = std::min(n, kKeptOutput - std::min(c.kept, kKeptOutput));
  c.kept += take;
  c.partial.append(bytes, take);
  size_t nl;
  while ((nl = c.partial.find('\n')) != std::string::npos || c.partial.size() >= kMaxLine) {
    const size_t len = nl != std::string::npos ? nl : kMaxLine;
    Trace("page-alert: " + TraceText(c.partial.substr(0, len)));
    c.partial.erase(0, nl != std::string::npos ? nl + 1 : len);
  }
  if (take == n) return;
  if (c.dropped == 0) {
    if (!c.partial.empty()) Trace("page-alert: " + TraceText(c.partial));
    c.partial.clear();
    Trace("page-alert: output past " + std::to_string(kKeptOutput) + " bytes is not kept");
  }
  c.dropped += n - take;
}

bool PageAlert::Drain(Command& c) {
  if (c.out >= 0 && c.kept >= kKeptOutput) {
    // Only counted from here: a look now and then keeps a command that
    // writes without end from costing the door more than a little.
    const uint64_t now = MonotonicMicros();
    if (now < c.next_look_us) return false;
    c.next_look_us = now + kDiscardIntervalUs;
  }
  char buf[4096];
  size_t budget = kReadPerLook;
  while (c.out >= 0 && budget > 0) {
    const ssize_t n = ::read(c.out, buf, std::min(sizeof buf, budget));
    if (n > 0) {
      budget -= static_cast<size_t>(n);
      KeepOutput(c, buf, static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) return true;
    // End of file (every writer gone) or an error.
    RemoveWaitable(&c);
    ::close(c.out);
    c.out = -1;
    if (!c.partial.empty()) Trace("page-alert: " + TraceText(c.partial));
    c.partial.clear();
    if (c.dropped > 0) Trace("page-alert: " + std::to_string(c.dropped) + " bytes of output not kept");
  }
  return c.out < 0;
}

void PageAlert::ReadReport(Command& c) {
  if (c.report < 0) return;
  KeeperReport r;
  ssize_t n;
  do n = ::read(c.report, &r, sizeof r);
  while (n < 0 && errno == EINTR);
  if (n < 0 && errno == EAGAIN) return;
  if (n == sizeof r) {
    switch (r.what) {
      case KeeperReport::Exited:
        Trace("page-alert exit " + std::to_string(r.value));
        break;
      case KeeperReport::Signaled:
        Trace("page-alert ended by signal " + std::to_string(r.value));
        break;
      case KeeperReport::Stopped:
        Trace("page-alert stopped after " + SecondsText(time_limit_ms_) + " by signal " +
              std::to_string(r.value));
        break;
      default:
        break;
    }
    ErrorLine(r);
  }
  ::close(c.report);
  c.report = -1;
}

void PageAlert::Service() {
  for (size_t i = 0; i < running_.size();) {
    Command& c = *running_[i];
    // The end is noted after all that was written before it.
    if (Drain(c)) ReadReport(c);
    if (c.report < 0 && !c.reaped) {
      const pid_t r = ::waitpid(c.keeper, nullptr, WNOHANG);
      c.reaped = r == c.keeper || (r < 0 && errno == ECHILD);
    }
    if (c.reaped && c.out < 0) {
      running_.erase(running_.begin() + static_cast<long>(i));
    } else {
      ++i;
    }
  }
}

}  // namespace host::console
