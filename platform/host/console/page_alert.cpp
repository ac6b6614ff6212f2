#include "platform/host/console/page_alert.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

extern char** environ;

namespace host::console {
namespace {

constexpr const char* kNodeVar = "VANTOREL_PAGE_NODE=";
constexpr const char* kCallerVar = "VANTOREL_PAGE_CALLER=";
constexpr const char* kReasonVar = "VANTOREL_PAGE_REASON=";
// A command that writes without end cannot fill the trace without end.
constexpr size_t kMaxLine = 1024;

bool IsPageVariable(const char* entry) {
  for (const char* name : {kNodeVar, kCallerVar, kReasonVar})
    if (std::strncmp(entry, name, std::strlen(name)) == 0) return true;
  return false;
}

// A line of the command's output as it goes into the trace: one line, so
// control bytes show as '?'.
std::string TraceText(const std::string& line) {
  std::string out = line;
  for (char& c : out)
    if (static_cast<unsigned char>(c) < 32 && c != '\t') c = '?';
  return out;
}

}  // namespace

PageAlert::PageAlert(std::vector<std::string> words, std::string node, pc::TraceSink* trace)
    : words_(std::move(words)), node_(std::move(node)), trace_(trace) {}

PageAlert::~PageAlert() {
  // Left running: the door does not wait for them, and they keep their own
  // end of the output (a write after the door has gone fails, it does not
  // stop them: SIGPIPE is ignored for them).
  for (auto& c : running_) {
    RemoveWaitable(c.get());
    if (c->out >= 0) ::close(c->out);
  }
}

void PageAlert::Trace(const std::string& event) {
  if (trace_ != nullptr) trace_->Event(event);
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

  int pipe_fds[2] = {-1, -1};
  const bool traced = trace_ != nullptr && ::pipe2(pipe_fds, O_CLOEXEC) == 0;
  // How the child tells that its exec failed: the errno, on a pipe that the
  // exec itself closes.
  int status_fds[2];
  if (::pipe2(status_fds, O_CLOEXEC) != 0) {
    if (traced) {
      ::close(pipe_fds[0]);
      ::close(pipe_fds[1]);
    }
    Trace("page-alert cannot start " + words_[0] + ": " + std::strerror(errno));
    return;
  }
  const pid_t pid = ::fork();
  if (pid == 0) {
    // Its own process group: a signal the BBS sends the door's group does not
    // cut the alert short. Signals back to their defaults, none blocked, but
    // SIGPIPE ignored, so that output after the door has gone is just lost.
    ::setpgid(0, 0);
    for (int sig = 1; sig < NSIG; ++sig)
      if (sig != SIGKILL && sig != SIGSTOP) ::signal(sig, sig == SIGPIPE ? SIG_IGN : SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    const int null_in = ::open("/dev/null", O_RDONLY);
    const int out = traced ? pipe_fds[1] : ::open("/dev/null", O_WRONLY);
    if (null_in < 0 || out < 0 || ::dup2(null_in, 0) < 0 || ::dup2(out, 1) < 0 || ::dup2(out, 2) < 0) {
      const int e = errno;
      (void)!::write(status_fds[1], &e, sizeof e);
      ::_exit(127);
    }
    // Nothing of the door's (the caller's link, the console socket) goes
    // along; the status pipe closes by itself at the exec.
    const int keep = status_fds[1];
    for (int fd = 3; fd < keep; ++fd) ::close(fd);
    ::close_range(static_cast<unsigned>(keep) + 1, ~0U, 0);
    ::execvpe(argv[0], argv.data(), env.data());
    const int e = errno;
    (void)!::write(status_fds[1], &e, sizeof e);
    ::_exit(127);
  }
  ::close(status_fds[1]);
  if (traced) ::close(pipe_fds[1]);
  int exec_errno = pid < 0 ? errno : 0;
  if (pid > 0) {
    ssize_t n;
    do n = ::read(status_fds[0], &exec_errno, sizeof exec_errno);
    while (n < 0 && errno == EINTR);
    if (n != sizeof exec_errno) exec_errno = 0;
    if (exec_errno != 0) ::waitpid(pid, nullptr, 0);
  }
  ::close(status_fds[0]);
  if (exec_errno != 0) {
    if (traced) ::close(pipe_fds[0]);
    Trace("page-alert cannot start " + words_[0] + ": " + std::strerror(exec_errno));
    return;
  }
  Trace("page-alert started " + words_[0]);
  auto c = std::make_unique<Command>();
  c->pid = pid;
  if (traced) {
    c->out = pipe_fds[0];
    ::fcntl(c->out, F_SETFL, ::fcntl(c->out, F_GETFL) | O_NONBLOCK);
    AddWaitable(c.get());
  }
  running_.push_back(std::move(c));
}

void PageAlert::Drain(Command& c, bool at_end) {
  char buf[4096];
  while (c.out >= 0) {
    const ssize_t n = ::read(c.out, buf, sizeof buf);
    if (n > 0) {
      c.partial.append(buf, static_cast<size_t>(n));
      size_t nl;
      while ((nl = c.partial.find('\n')) != std::string::npos || c.partial.size() >= kMaxLine) {
        const size_t len = nl != std::string::npos ? nl : kMaxLine;
        Trace("page-alert: " + TraceText(c.partial.substr(0, len)));
        c.partial.erase(0, nl != std::string::npos ? nl + 1 : len);
      }
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN && !at_end) return;
    // End of file (every writer gone) or an error.
    RemoveWaitable(&c);
    ::close(c.out);
    c.out = -1;
  }
  if (!c.partial.empty()) {
    Trace("page-alert: " + TraceText(c.partial));
    c.partial.clear();
  }
}

void PageAlert::Service() {
  for (size_t i = 0; i < running_.size();) {
    Command& c = *running_[i];
    Drain(c, false);
    if (!c.exited) {
      int status = 0;
      const pid_t r = ::waitpid(c.pid, &status, WNOHANG);
      if (r == c.pid || (r < 0 && errno == ECHILD)) {
        c.exited = true;
        if (r == c.pid && WIFEXITED(status))
          Trace("page-alert exit " + std::to_string(WEXITSTATUS(status)));
        else if (r == c.pid && WIFSIGNALED(status))
          Trace("page-alert ended by signal " + std::to_string(WTERMSIG(status)));
      }
    }
    if (c.exited && c.out < 0) {
      running_.erase(running_.begin() + static_cast<long>(i));
    } else {
      ++i;
    }
  }
}

}  // namespace host::console
