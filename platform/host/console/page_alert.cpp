#include "platform/host/console/page_alert.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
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
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (traced) {
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 2);
  } else {
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
  }
  // Nothing of the door's (the caller's link, the console socket) goes along.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // Its own process group: a signal the BBS sends the door's group does not
  // cut the alert short. Signals back to their defaults, none blocked, but
  // SIGPIPE ignored, so that output after the door has gone is just lost.
  sigset_t defaults, none;
  sigfillset(&defaults);
  sigdelset(&defaults, SIGPIPE);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setpgroup(&attr, 0);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP);
  struct sigaction ignore {}, before {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ::sigaction(SIGPIPE, &ignore, &before);
  pid_t pid = -1;
  const int rc = posix_spawnp(&pid, argv[0], &actions, &attr, argv.data(), env.data());
  ::sigaction(SIGPIPE, &before, nullptr);
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  if (traced) ::close(pipe_fds[1]);
  if (rc != 0) {
    if (traced) ::close(pipe_fds[0]);
    Trace("page-alert cannot start " + words_[0] + ": " + std::strerror(rc));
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
