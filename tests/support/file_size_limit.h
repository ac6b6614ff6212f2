// A limit on the size of the files this process writes, standing for a full
// disk while it is in scope. SIGXFSZ is ignored meanwhile, so that a write
// past the limit fails (short, or with EFBIG) instead of ending the test
// program; the old limit and handler come back at the end of the scope,
// however the test leaves it.
#pragma once
#include <signal.h>
#include <sys/resource.h>

namespace testsupport {

class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes);
  ~FileSizeLimit();
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

  // Whether the limit was set (the test has nothing to test otherwise).
  bool Holds() const { return holds_; }

 private:
  struct rlimit before_ {};
  struct sigaction old_handler_ {};
  bool got_before_ = false;
  bool holds_ = false;
};

}  // namespace testsupport
