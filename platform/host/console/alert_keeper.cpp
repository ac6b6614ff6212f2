#include "platform/host/console/alert_keeper.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/host/console/page_alert.h"
#include "platform/host/terminal_line.h"

namespace host::console {
namespace {

uint64_t NowMs() {
  timespec t{};
  ::clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<uint64_t>(t.tv_sec) * 1000 + static_cast<uint64_t>(t.tv_nsec) / 1'000'000;
}

void CloseRange(int first, int last) {
  if (first <= last) ::close_range(static_cast<unsigned>(first), static_cast<unsigned>(last), 0);
}

// Everything of the door's goes but standard error and the two pipes: a
// caller's socket held here would outlive the door's end.
void CloseAllBut(int a, int b) {
  if (a > b) std::swap(a, b);
  if (a < 3) a = b;  // -1: not there
  if (b < 3) {
    CloseRange(3, ~0U >> 1);
    return;
  }
  CloseRange(3, a - 1);
  CloseRange(a + 1, b - 1);
  ::close_range(static_cast<unsigned>(b) + 1, ~0U, 0);
}

void Report(int fd, KeeperReport::What what, int value) {
  KeeperReport r;
  r.what = what;
  r.value = value;
  (void)!::write(fd, &r, sizeof r);
}

void ErrorLine(const KeeperJob& job, const std::string& what) {
  std::string line = "page alert " + EscapedForTerminal(job.program);
  if (!job.node.empty()) line += " (node " + EscapedForTerminal(job.node) + ")";
  line += ": " + what + "\n";
  (void)!::write(2, line.data(), line.size());
}

std::string SignalText(int sig) {
  const char* name = sigabbrev_np(sig);
  return name != nullptr ? std::string("SIG") + name : "signal " + std::to_string(sig);
}

// Waits for the command to end, at most until `deadline`, leaving it to be
// reaped (so that its process group cannot be another's meanwhile).
bool EndedBy(pid_t pid, uint64_t deadline) {
  sigset_t chld;
  sigemptyset(&chld);
  sigaddset(&chld, SIGCHLD);
  for (;;) {
    siginfo_t info{};
    if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
        info.si_pid == pid)
      return true;
    const uint64_t now = NowMs();
    if (now >= deadline) return false;
    const uint64_t left = deadline - now;
    const timespec wait{static_cast<time_t>(left / 1000), static_cast<long>(left % 1000) * 1'000'000};
    ::sigtimedwait(&chld, nullptr, &wait);
  }
}

}  // namespace

std::string SecondsText(uint64_t ms) {
  std::string text = std::to_string(ms / 1000);
  if (ms % 1000 != 0) {
    char fraction[8];
    std::snprintf(fraction, sizeof fraction, ".%03u", static_cast<unsigned>(ms % 1000));
    std::string f = fraction;
    while (f.back() == '0') f.pop_back();
    text += f;
  }
  return text + " s";
}

void RunKeeper(const KeeperJob& job) {
  // A process group of its own: an end signal the BBS sends the door's
  // group leaves the keeper to give the command its end.
  ::setpgid(0, 0);
  for (int sig = 1; sig < NSIG; ++sig)
    if (sig != SIGKILL && sig != SIGSTOP) ::signal(sig, sig == SIGPIPE ? SIG_IGN : SIG_DFL);
  sigset_t chld;
  sigemptyset(&chld);
  sigaddset(&chld, SIGCHLD);
  ::sigprocmask(SIG_SETMASK, &chld, nullptr);
  const int null_fd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  if (null_fd >= 0) {
    ::dup2(null_fd, 0);
    ::dup2(null_fd, 1);
  }
  CloseAllBut(job.output, job.report);

  // How the command tells that its exec failed: the errno, on a pipe that
  // the exec itself closes.
  int status_fds[2];
  if (::pipe2(status_fds, O_CLOEXEC) != 0) {
    const int e = errno;
    Report(job.report, KeeperReport::CannotStart, e);
    ErrorLine(job, std::string("cannot start: ") + std::strerror(e));
    ::_exit(0);
  }
  const pid_t pid = ::fork();
  if (pid == 0) {
    // Signals back to their defaults, none blocked, but SIGPIPE ignored, so
    // that output after the door has gone is just lost.
    ::setpgid(0, 0);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    const int out = job.output >= 0 ? job.output : ::open("/dev/null", O_WRONLY);
    if (out < 0 || ::dup2(out, 1) < 0 || ::dup2(out, 2) < 0) {
      const int e = errno;
      (void)!::write(status_fds[1], &e, sizeof e);
      ::_exit(127);
    }
    ::execvpe(job.argv[0], job.argv, job.envp);
    const int e = errno;
    (void)!::write(status_fds[1], &e, sizeof e);
    ::_exit(127);
  }
  if (pid > 0) ::setpgid(pid, pid);  // also before the child gets to it
  ::close(status_fds[1]);
  if (job.output >= 0) ::close(job.output);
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
    Report(job.report, KeeperReport::CannotStart, exec_errno);
    ErrorLine(job, std::string("cannot start: ") + std::strerror(exec_errno));
    ::_exit(0);
  }
  Report(job.report, KeeperReport::Started, 0);

  int stopped_by = 0;
  if (!EndedBy(pid, NowMs() + job.time_limit_ms)) {
    stopped_by = SIGTERM;
    ::kill(-pid, SIGTERM);
    if (!EndedBy(pid, NowMs() + kGraceMs)) stopped_by = SIGKILL;
    // What is left of the group goes too, also when the command itself
    // ended on SIGTERM.
    ::kill(-pid, SIGKILL);
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  const std::string limit = SecondsText(job.time_limit_ms);
  if (stopped_by != 0) {
    Report(job.report, KeeperReport::Stopped, stopped_by);
    ErrorLine(job, stopped_by == SIGTERM
                       ? "still running after " + limit + ": stopped with SIGTERM"
                       : "still running after " + limit + " and " + SecondsText(kGraceMs) +
                             " after SIGTERM: stopped with SIGKILL");
  } else if (WIFEXITED(status)) {
    Report(job.report, KeeperReport::Exited, WEXITSTATUS(status));
    if (WEXITSTATUS(status) != 0) ErrorLine(job, "exit status " + std::to_string(WEXITSTATUS(status)));
  } else if (WIFSIGNALED(status)) {
    Report(job.report, KeeperReport::Signaled, WTERMSIG(status));
    ErrorLine(job, "killed by " + SignalText(WTERMSIG(status)) + " (" + strsignal(WTERMSIG(status)) + ")");
  }
  ::_exit(0);
}

}  // namespace host::console
