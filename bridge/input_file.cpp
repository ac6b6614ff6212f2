#include "bridge/input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "bridge/setup_error.h"

namespace bridge {
namespace {

[[noreturn]] void NotRegular(const std::string& path, const std::string& what, const struct stat& st) {
  throw SetupError(path + ": " + NotRegularFileProblem(what, st.st_mode));
}

}  // namespace

std::string NotRegularFileKind(unsigned mode) {
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  return "not a regular file";
}

std::string NotRegularFileProblem(const std::string& what, unsigned mode) {
  const std::string kind = NotRegularFileKind(mode);
  return what + " is " + (kind == "not a regular file" ? kind : kind + ", not a regular file");
}

std::string ReadInputFile(const std::string& path, const std::string& what, size_t limit) {
  // Looked at before it is opened, so that a device is never opened at all;
  // and again on what was opened, in case the name changed in between. The
  // open does not wait for a FIFO's writer.
  struct stat st;
  if (stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) NotRegular(path, what, st);
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) throw SetupError(path + ": cannot open " + what + ": " + std::strerror(errno));
  auto fail = [&](const std::string& problem) {
    close(fd);
    throw SetupError(path + ": " + problem);
  };
  if (fstat(fd, &st) != 0) fail("cannot read " + what + ": " + std::strerror(errno));
  if (!S_ISREG(st.st_mode)) {
    close(fd);
    NotRegular(path, what, st);
  }
  const std::string too_big = what + " is larger than " + std::to_string(limit) + " bytes";
  if (static_cast<uint64_t>(st.st_size) > limit) fail(too_big);
  std::string content;
  char buffer[65536];
  for (;;) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) fail("cannot read " + what + ": " + std::strerror(errno));
    if (n == 0) break;
    // The file may grow while it is read.
    if (content.size() + static_cast<size_t>(n) > limit) fail(too_big);
    content.append(buffer, static_cast<size_t>(n));
  }
  close(fd);
  return content;
}

}  // namespace bridge
