#include "platform/host/console/alert_keeper.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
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

// False when the door is gone (its end of the pipe closed).
bool Report(int fd, const KeeperReport& r) {
  ssize_t n;
  do n = ::write(fd, &r, sizeof r);
  while (n < 0 && errno == EINTR);
  return n == static_cast<ssize_t>(sizeof r);
}

// The door says how the command ended while it runs; once it has gone, the
// keeper says it.
void Tell(const KeeperJob& job, KeeperReport::What what, int value) {
  KeeperReport r;
  r.what = what;
  r.value = value;
  if (Report(job.report, r)) return;
  const std::string line = AlertErrorLine(job.program, job.node, r, job.time_limit_ms);
  if (!line.empty()) (void)!::write(2, line.data(), line.size());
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

std::string AlertErrorLine(const std::string& program, const std::string& node, const KeeperReport& r,
                           uint64_t time_limit_ms) {
  std::string what;
  const std::string limit = SecondsText(time_limit_ms);
  switch (r.what) {
    case KeeperReport::CannotStart:
      what = std::string("cannot start: ") + std::strerror(r.value);
      break;
    case KeeperReport::Exited:
      if (r.value == 0) return "";
      what = "exit status " + std::to_string(r.value);
      break;
    case KeeperReport::Signaled:
      what = "killed by " + SignalText(r.value) + " (" + strsignal(r.value) + ")";
      break;
    case KeeperReport::Stopped:
      what = r.value == SIGTERM ? "still running after " + limit + ": stopped with SIGTERM"
                                : "still running after " + limit + " and " + SecondsText(kGraceMs) +
                                      " after SIGTERM: stopped with SIGKILL";
      break;
    default:
      return "";
  }
  std::string line = "page alert " + EscapedForTerminal(program);
  if (!node.empty()) line += " (node " + EscapedForTerminal(node) + ")";
  return line + ": " + what + "\n";
}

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
  // Not to be taken for a second door in the process list.
  ::prctl(PR_SET_NAME, "vantorel-alert");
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
    Tell(job, KeeperReport::CannotStart, errno);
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
    Tell(job, KeeperReport::CannotStart, exec_errno);
    ::_exit(0);
  }
  Tell(job, KeeperReport::Started, 0);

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
  if (stopped_by != 0)
    Tell(job, KeeperReport::Stopped, stopped_by);
  else if (WIFEXITED(status))
    Tell(job, KeeperReport::Exited, WEXITSTATUS(status));
  else if (WIFSIGNALED(status))
    Tell(job, KeeperReport::Signaled, WTERMSIG(status));
  ::_exit(0);
}

}  // namespace host::console
