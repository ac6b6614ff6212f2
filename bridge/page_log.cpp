#include "bridge/page_log.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "bridge/cp437_text.h"
#include "bridge/setup_error.h"
#include "platform/host/terminal_line.h"

namespace bridge {
namespace {

[[noreturn]] void Fail(const std::string& log, const std::string& what) {
  throw SetupError(host::EscapedForTerminal(log) + ": cannot add to the page log: " + what);
}

// Opening never blocks and never follows a link: a FIFO or a device put in
// the log's place would otherwise hold the launcher or take the callers'
// names elsewhere.
int OpenLog(const std::string& log, int flags) {
  int fd = open(log.c_str(), flags | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0600);
  if (fd < 0) {
    if (errno == ELOOP) Fail(log, "a symbolic link is in its place");
    return -1;
  }
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    Fail(log, "not a regular file");
  }
  // Another user's log would let that user read the callers' names.
  if (st.st_uid != geteuid()) {
    close(fd);
    Fail(log, "the file belongs to another user");
  }
  return fd;
}

}  // namespace

std::string PageLogLine(const LoggedPage& page) {
  return page.started + " node " + std::to_string(page.node) + " " + Cp437ToLogText(page.caller) +
         "\t" + page.how + "\t" + Cp437ToLogText(page.reason) + "\n";
}

void CheckPageLog(const std::string& log) {
  int fd = OpenLog(log, O_RDONLY);
  if (fd >= 0) {
    close(fd);
  } else if (errno != ENOENT) {
    Fail(log, std::strerror(errno));
  }
}

void LogPage(const std::string& log, const LoggedPage& page) {
  const std::string line = PageLogLine(page);
  int fd = OpenLog(log, O_WRONLY | O_APPEND | O_CREAT);
  if (fd < 0) Fail(log, std::strerror(errno));
  while (flock(fd, LOCK_EX) != 0 && errno == EINTR) {
  }
  struct stat before {};
  if (fstat(fd, &before) != 0) {
    int e = errno;
    close(fd);
    Fail(log, std::strerror(e));
  }
  ssize_t n;
  do n = write(fd, line.data(), line.size());
  while (n < 0 && errno == EINTR);
  int e = n < 0 ? errno : ENOSPC;
  if (n != static_cast<ssize_t>(line.size())) {
    if (n > 0 && ftruncate(fd, before.st_size) != 0) e = errno;
    close(fd);
    Fail(log, std::strerror(e));
  }
  close(fd);
}

}  // namespace bridge
