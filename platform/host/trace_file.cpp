#include "platform/host/trace_file.h"

#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstring>

namespace host {

std::string TraceLine(uint64_t micros, const std::string& event) {
  const uint64_t millis = micros / 1000;
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "%" PRIu64 ".%03" PRIu64 " ", millis / 1000, millis % 1000);
  return stamp + event;
}

std::unique_ptr<TraceFile> TraceFile::Open(const std::string& path, pc::HostClock* clock,
                                           std::string* error) {
  FILE* f = std::fopen(path.c_str(), "w");
  if (f == nullptr) {
    *error = std::string("cannot create: ") + std::strerror(errno);
    return nullptr;
  }
  // A write of nothing finds a file that takes nothing (/dev/full) now,
  // not at the first event when the door is already running.
  if (::write(fileno(f), "", 0) < 0) {
    *error = std::string("cannot write: ") + std::strerror(errno);
    std::fclose(f);
    return nullptr;
  }
  return std::unique_ptr<TraceFile>(new TraceFile(f, clock));
}

TraceFile::~TraceFile() { std::fclose(file_); }

void TraceFile::Event(const std::string& text) {
  // Each line reaches the file at once, so a trace is whole however the
  // program ends.
  const std::string line = TraceLine(clock_->Now(), text) + "\n";
  const bool written = std::fwrite(line.data(), 1, line.size(), file_) == line.size();
  if ((std::fflush(file_) != 0 || !written) && write_error_.empty())
    write_error_ = std::strerror(errno);
}

}  // namespace host
