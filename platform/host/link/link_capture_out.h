// out=FILE: every byte the door sends on a port, appended to a file exactly
// as it left the driver or the UART.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace host {

class CaptureOut {
 public:
  // nullptr with *error set when the file cannot be opened for appending.
  static std::unique_ptr<CaptureOut> Open(const std::string& path, std::string* error);
  ~CaptureOut();
  CaptureOut(const CaptureOut&) = delete;
  CaptureOut& operator=(const CaptureOut&) = delete;
  void Append(const uint8_t* buf, size_t n);

 private:
  explicit CaptureOut(int fd) : fd_(fd) {}
  int fd_;
};

}  // namespace host
