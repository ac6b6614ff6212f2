#include "platform/host/console/alert_program.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace host::console {
namespace {

// What the exec finds at `file`: "" when it can run it.
std::string ProblemWith(const std::string& file) {
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) return std::strerror(errno);
  if (S_ISDIR(st.st_mode)) return "is a directory";
  if (!S_ISREG(st.st_mode)) return "is not a regular file";
  if (::access(file.c_str(), X_OK) != 0) return "is not executable";
  return "";
}

}  // namespace

bool FindAlertProgram(const std::string& program, const char* path_variable, std::string* problem) {
  if (program.empty()) {
    *problem = "the program's name is empty";
    return false;
  }
  if (program.find('/') != std::string::npos) {
    const std::string p = ProblemWith(program);
    if (p.empty()) return true;
    *problem = program + ": " + p;
    return false;
  }
  const std::string path = path_variable != nullptr ? path_variable : "/bin:/usr/bin";
  // The first PATH entry that holds such a file decides, as for the exec:
  // one that is there but cannot run is named, rather than "not found".
  std::string found_unusable;
  size_t start = 0;
  for (;;) {
    const size_t colon = path.find(':', start);
    std::string dir = path.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
    if (dir.empty()) dir = ".";
    const std::string candidate = dir + "/" + program;
    struct stat st {};
    if (::stat(candidate.c_str(), &st) == 0) {
      const std::string p = ProblemWith(candidate);
      if (p.empty()) return true;
      if (found_unusable.empty()) found_unusable = candidate + ": " + p;
    }
    if (colon == std::string::npos) break;
    start = colon + 1;
  }
  *problem = !found_unusable.empty() ? found_unusable : program + ": not found in PATH";
  return false;
}

}  // namespace host::console
