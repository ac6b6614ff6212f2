#include "bridge/door_child.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "bridge/setup_error.h"

namespace bridge {
namespace {

constexpr int kForwarded[] = {SIGTERM, SIGHUP, SIGINT};

// Zero means no door; kill with 0 would signal the whole process group.
volatile sig_atomic_t door_pid = 0;

// A signal that another process sent (the BBS) goes on to the door. One the
// terminal sent (Ctrl-C, a hang-up) reached the door already, since the door
// runs in the launcher's process group, and is not sent twice. The door is
// told who sent it: one that also reached the door itself (a kill of the
// whole process group) then counts once.
void Forward(int signal, siginfo_t* info, void*) {
  if (door_pid <= 0 || info == nullptr || info->si_code > 0) return;
  union sigval sender {};
  sender.sival_int = info->si_pid;
  sigqueue(door_pid, signal, sender);
}

int OpenPidFd(pid_t pid) {
#ifdef SYS_pidfd_open
  return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
#else
  (void)pid;
  return -1;
#endif
}

// Until the door has ended, telling the watch whenever its descriptor wakes.
void WatchUntilEnded(pid_t pid, const DoorWatch& watch) {
  if (watch.wake_fd < 0 || !watch.woken) return;
  const int pidfd = OpenPidFd(pid);
  if (pidfd < 0) return;
  for (;;) {
    struct pollfd fds[2] = {{pidfd, POLLIN, 0}, {watch.wake_fd, POLLIN, 0}};
    int n = poll(fds, 2, -1);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 || (fds[0].revents != 0)) break;
    if (fds[1].revents != 0) watch.woken();
  }
  close(pidfd);
}

}  // namespace

int RunDoor(const DoorCommand& command, const DoorWatch& watch) {
  std::vector<std::string> env_text;
  for (const auto& [name, value] : command.environment) env_text.push_back(name + "=" + value);
  std::vector<char*> envp;
  for (std::string& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> arg_text{command.program};
  arg_text.insert(arg_text.end(), command.args.begin(), command.args.end());
  std::vector<char*> argv;
  for (std::string& a : arg_text) argv.push_back(a.data());
  argv.push_back(nullptr);

  // The signals wait, blocked, until the door's number is known.
  sigset_t forwarded, before;
  sigemptyset(&forwarded);
  for (int s : kForwarded) sigaddset(&forwarded, s);
  sigprocmask(SIG_BLOCK, &forwarded, &before);

  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) {
    sigprocmask(SIG_SETMASK, &before, nullptr);
    throw SetupError(std::string("cannot start the door: ") + std::strerror(errno));
  }
  const pid_t launcher = getpid();
  pid_t pid = fork();
  if (pid < 0) {
    int e = errno;
    close(report[0]);
    close(report[1]);
    sigprocmask(SIG_SETMASK, &before, nullptr);
    throw SetupError(std::string("cannot start the door: ") + std::strerror(e));
  }
  if (pid == 0) {
    for (int s : kForwarded) signal(s, SIG_DFL);
    // A launcher killed outright leaves no door running unseen: the door
    // gets its ordinary end, as when the BBS hangs up on it. The signal is
    // still blocked here, so one that comes before the door can catch it
    // waits for it.
    prctl(PR_SET_PDEATHSIG, SIGHUP);
    if (getppid() != launcher) raise(SIGHUP);
    sigprocmask(SIG_SETMASK, &before, nullptr);
    int e = 0;
    for (int fd : command.inherited)
      if (fcntl(fd, F_SETFD, 0) != 0) e = errno;
    if (e == 0 && chdir(command.directory.c_str()) != 0) {
      e = errno;
    } else if (e == 0) {
      execvpe(command.program.c_str(), argv.data(), envp.data());
      e = errno;
    }
    ssize_t ignored = write(report[1], &e, sizeof e);
    (void)ignored;
    _exit(127);
  }
  close(report[1]);
  door_pid = pid;
  struct sigaction action = {};
  action.sa_sigaction = Forward;
  action.sa_flags = SA_SIGINFO | SA_RESTART;
  sigemptyset(&action.sa_mask);
  struct sigaction old[3];
  for (int i = 0; i < 3; ++i) sigaction(kForwarded[i], &action, &old[i]);
  sigprocmask(SIG_SETMASK, &before, nullptr);

  int exec_error = 0;
  ssize_t got;
  do got = read(report[0], &exec_error, sizeof exec_error);
  while (got < 0 && errno == EINTR);
  close(report[0]);

  if (got != static_cast<ssize_t>(sizeof exec_error)) WatchUntilEnded(pid, watch);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  door_pid = 0;
  for (int i = 0; i < 3; ++i) sigaction(kForwarded[i], &old[i], nullptr);
  if (got == static_cast<ssize_t>(sizeof exec_error))
    throw SetupError(command.program + ": cannot start the door: " + std::strerror(exec_error));
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return WEXITSTATUS(status);
}

}  // namespace bridge
