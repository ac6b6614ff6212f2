/*
 * Collects paths in one function-local static whose destructor deletes them at normal program
 * exit.
 */
#include "tests/support/remove_at_exit.h"

#include <unistd.h>

#include <filesystem>
#include <vector>

namespace testsupport {
namespace {

struct Removals {
  // Taken at the first RemoveAtExit call; a child forked later differs and deletes nothing.
  pid_t owner = ::getpid();
  std::vector<std::string> paths;
  ~Removals() {
    if (::getpid() != owner) return;
    for (const std::string& path : paths) {
      std::error_code ignored;
      std::filesystem::remove_all(path, ignored);
    }
  }
};

Removals& Pending() {
  static Removals removals;
  return removals;
}

}  // namespace

void RemoveAtExit(const std::string& path) { Pending().paths.push_back(path); }

}  // namespace testsupport
