// A directory of one test's own in the temporary directory ($TMPDIR, else
// /tmp), made with mkdtemp and removed with everything in it when it goes out
// of scope, however the test ends (a failed assertion returns, an exception
// unwinds), so that no run leaves anything behind.
#pragma once
#include <sys/types.h>

#include <string>

namespace testsupport {

class TempDir {
 public:
  // The name is `prefix`, a dash and six characters mkdtemp chooses; a
  // directory that cannot be made throws std::runtime_error.
  explicit TempDir(const std::string& prefix = "vantorel");
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string path;

 private:
  static std::string Make(const std::string& prefix);
  // Only the process that made it removes it: a forked child's end leaves it.
  const pid_t owner_;
};

}  // namespace testsupport
