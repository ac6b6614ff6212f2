#include "platform/host/link/link_capture_out.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace host {

std::unique_ptr<CaptureOut> CaptureOut::Open(const std::string& path, std::string* error) {
  int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) {
    *error = "cannot open out=" + path + ": " + std::strerror(errno);
    return nullptr;
  }
  return std::unique_ptr<CaptureOut>(new CaptureOut(fd));
}

CaptureOut::~CaptureOut() { close(fd_); }

void CaptureOut::Append(const uint8_t* buf, size_t n) {
  // A capture that cannot be written (a full disk) must not stop the
  // session; what could not be written is left out.
  while (n > 0) {
    ssize_t w = write(fd_, buf, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return;
    buf += w;
    n -= static_cast<size_t>(w);
  }
}

}  // namespace host
