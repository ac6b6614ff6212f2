/*
 * Pages still pending are picked out of the door's file and added to a log that several nodes may
 * share. Both readers load the whole file and hand it to PagesIn, which cuts it into fixed-size
 * records. LogUnansweredPages then writes one line per record, all with the same local time.
 */
#include "bridge/page_log.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>

#include "bridge/cp437_text.h"
#include "bridge/setup_error.h"

namespace bridge {

namespace {

std::vector<DoorInfoRecord> PagesIn(const std::string& bytes) {
  std::vector<DoorInfoRecord> pages;
  size_t count = bytes.size() / DoorInfoRecord::kSize;
  // Record 0 is not looked at, and the division drops an incomplete record at the end: a file of
  // two and a half records yields only record 1.
  for (size_t i = 1; i < count; ++i) {
    DoorInfoRecord r;
    std::memcpy(r.bytes, bytes.data() + i * DoorInfoRecord::kSize, DoorInfoRecord::kSize);
    if (DoorFlag(r, DoorInfoField::PagePending)) pages.push_back(r);
  }
  return pages;
}

}  // namespace

std::vector<DoorInfoRecord> UnansweredPages(const std::string& door_file) {
  // A file that cannot be opened reads as empty and gives no pages, not an error.
  std::ifstream in(door_file, std::ios::binary);
  return PagesIn(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()));
}

std::vector<DoorInfoRecord> UnansweredPages(int door_file) {
  std::string bytes;
  char buffer[8192];
  for (off_t at = 0;;) {
    // pread takes its own offset, so the descriptor's file position is neither used nor moved. A
    // read error ends the loop like the end of the file, and the records read so far still count.
    ssize_t n = pread(door_file, buffer, sizeof buffer, at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    bytes.append(buffer, static_cast<size_t>(n));
    at += n;
  }
  return PagesIn(bytes);
}

void LogUnansweredPages(const std::string& log, int node, const std::vector<DoorInfoRecord>& pages) {
  // Without pages the log is not even created.
  if (pages.empty()) return;
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char when[32];
  std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", &local);
  std::string lines;
  for (const DoorInfoRecord& r : pages)
    lines += std::string(when) + " node " + std::to_string(node) + " " +
             Cp437ToLogText(UserName(r).View()) + "\n";
  int fd = open(log.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) throw SetupError(log + ": cannot add to the page log: " + std::strerror(errno));
  // The lines go out in one write under the lock, so entries of nodes that log at the same moment
  // do not mix. Closing the descriptor releases it.
  flock(fd, LOCK_EX);
  ssize_t n = write(fd, lines.data(), lines.size());
  int e = errno;
  close(fd);
  // A short write sets no errno, so it is reported as a full disk.
  if (n != static_cast<ssize_t>(lines.size()))
    throw SetupError(log + ": cannot add to the page log: " + std::strerror(n < 0 ? e : ENOSPC));
}

}  // namespace bridge
