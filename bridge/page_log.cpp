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
  // A short write says only that the file could not take more; writing on
  // to the end tells why (ENOSPC for a full disk, EFBIG past a file size
  // limit).
  size_t written = 0;
  int e = 0;
  while (written < line.size()) {
    ssize_t n = write(fd, line.data() + written, line.size() - written);
    if (n > 0) {
      written += static_cast<size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      e = n < 0 ? errno : ENOSPC;
      break;
    }
  }
  if (written != line.size()) {
    std::string what = std::strerror(e);
    if (written > 0 && ftruncate(fd, before.st_size) != 0)
      what += "; cutting the part written back failed: " + std::string(std::strerror(errno));
    close(fd);
    Fail(log, what);
  }
  close(fd);
}

}  // namespace bridge
