/*
 * Creates the directory during member initialisation and deletes its tree on destruction.
 */
#include "tests/support/temp_dir.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <system_error>

namespace testsupport {

std::string TempDir::Make(const std::string& prefix) {
  // mkdtemp overwrites the X's in place, turning pattern into the real path.
  std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
  if (::mkdtemp(pattern.data()) == nullptr)
    throw std::runtime_error("mkdtemp " + pattern + ": " + std::strerror(errno));
  return pattern;
}

TempDir::TempDir(const std::string& prefix) : path(Make(prefix)), owner_(::getpid()) {}

TempDir::~TempDir() {
  if (::getpid() != owner_) return;
  // With an error_code, a failed removal does not throw from the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path, ignored);
}

}  // namespace testsupport
