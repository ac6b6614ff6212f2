// The device trace (VANTOREL_TRACE): one line per event, the emulated
// seconds since the start with three decimals, a blank, the event.
#pragma once
#include <cstdio>
#include <memory>
#include <string>
#include "platform/pc/host_interfaces.h"

namespace host {

// "12.345 tone 100"
std::string TraceLine(uint64_t micros, const std::string& event);

class TraceFile : public pc::TraceSink {
 public:
  // nullptr with *error set when the file cannot be created or refuses to
  // be written (a device such as /dev/full).
  static std::unique_ptr<TraceFile> Open(const std::string& path, pc::HostClock* clock,
                                         std::string* error);
  ~TraceFile() override;
  TraceFile(const TraceFile&) = delete;
  TraceFile& operator=(const TraceFile&) = delete;

  void Event(const std::string& text) override;

  // Why a line could not be written (a disk that filled), empty while every
  // line was; the first failure is kept.
  const std::string& WriteError() const { return write_error_; }

 private:
  TraceFile(FILE* file, pc::HostClock* clock) : file_(file), clock_(clock) {}
  FILE* file_;
  pc::HostClock* clock_;
  std::string write_error_;
};

}  // namespace host
