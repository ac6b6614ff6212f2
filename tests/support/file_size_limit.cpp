/*
 * Saves the old limit and signal action, changes both, and restores them in reverse order.
 */
#include "tests/support/file_size_limit.h"

namespace testsupport {

FileSizeLimit::FileSizeLimit(rlim_t bytes) {
  got_before_ = ::getrlimit(RLIMIT_FSIZE, &before_) == 0;
  if (!got_before_) return;
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGXFSZ, &ignore, &old_handler_);
  struct rlimit small = before_;
  // Lowering only the soft limit lets an unprivileged process raise it again.
  small.rlim_cur = bytes;
  holds_ = ::setrlimit(RLIMIT_FSIZE, &small) == 0;
}

FileSizeLimit::~FileSizeLimit() {
  if (!got_before_) return;
  ::setrlimit(RLIMIT_FSIZE, &before_);
  ::sigaction(SIGXFSZ, &old_handler_, nullptr);
}

}  // namespace testsupport
