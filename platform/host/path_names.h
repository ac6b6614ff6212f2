// The parts of a file's path, and the file a chain of symbolic links leads
// to: shared by the door's host file system and the launcher's tools, which
// replace files beside the file itself. Header-only, so that the tools use it
// without the door's host objects.
#pragma once
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <string>

namespace host {

// The directory a path names its file in: "." for a bare name, "/" for a
// file at the root.
inline std::string DirectoryOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// The file's own name, without its directory.
inline std::string NameOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// `name` in the directory of `path`.
inline std::string Beside(const std::string& path, const std::string& name) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? name : path.substr(0, slash + 1) + name;
}

// As many symbolic links as the kernel follows in one path.
constexpr int kMaxLinkHops = 40;

// The file `path` leads to through its symbolic links (a relative target is
// taken from the link's own directory); a name that is not a link, or leads
// nowhere, is itself. After kMaxLinkHops links without reaching a file,
// *too_many is set and the last name reached is returned.
inline std::string FollowSymbolicLinks(const std::string& path, bool* too_many) {
  *too_many = false;
  std::string at = path;
  for (int hop = 0; hop < kMaxLinkHops; ++hop) {
    struct stat st;
    if (::lstat(at.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return at;
    char target[PATH_MAX];
    const ssize_t n = ::readlink(at.c_str(), target, sizeof target - 1);
    if (n <= 0) return at;
    target[n] = '\0';
    at = target[0] == '/' ? std::string(target) : Beside(at, target);
  }
  *too_many = true;
  return at;
}

}  // namespace host
