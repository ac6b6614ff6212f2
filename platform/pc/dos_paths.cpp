// DOS names to host paths.
//
// A name with a drive letter lies below that drive's host directory, and ".."
// never climbs above it (as on DOS, the root's parent is the root). A name
// without a drive letter is a host path: relative names are relative to the
// process's current directory, and an absolute one such as a Linux BBS writes
// into its records is used as it is.
#include "platform/pc/dos_paths.h"

#include <algorithm>
#include <vector>

namespace pc {
namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

char AsciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool EqualIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (AsciiUpper(a[i]) != AsciiUpper(b[i])) return false;
  return true;
}

std::string Join(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  if (dir.back() == '/') return dir + name;
  return dir + "/" + name;
}

// The names of the path after the drive, with "." dropped and ".." applied
// as far as it goes; a relative host path keeps its leading "..".
std::vector<std::string> Names(std::string_view rest, bool may_climb) {
  std::vector<std::string> names;
  size_t i = 0;
  while (i <= rest.size()) {
    size_t j = i;
    while (j < rest.size() && !IsSeparator(rest[j])) ++j;
    const std::string name(rest.substr(i, j - i));
    if (name == "..") {
      if (!names.empty() && names.back() != "..")
        names.pop_back();
      else if (may_climb)
        names.push_back(name);
    } else if (!name.empty() && name != ".") {
      names.push_back(name);
    }
    i = j + 1;
  }
  return names;
}

// An entry of `dir` that equals `name` ignoring case (the first in sorted
// order when there are several, so the choice never depends on the
// directory's order); for a directory on the way, only directories count.
bool FindIgnoringCase(HostFileSystem& files, const std::string& dir, const std::string& name,
                      bool want_directory, std::string* found) {
  std::vector<std::string> entries;
  if (!files.ListDirectory(dir.empty() ? "." : dir, &entries)) return false;
  std::sort(entries.begin(), entries.end());
  for (const std::string& entry : entries) {
    if (!EqualIgnoringCase(entry, name)) continue;
    if (want_directory && !files.IsDirectory(Join(dir, entry))) continue;
    *found = entry;
    return true;
  }
  return false;
}

}  // namespace

int ResolveDosPath(std::string_view dos_name, const std::string drives[26], HostFileSystem& files,
                   std::string* host_path) {
  host_path->clear();
  if (dos_name.empty()) return 2;
  std::string path;
  std::string_view rest = dos_name;
  bool may_climb = false;
  if (dos_name.size() >= 2 && dos_name[1] == ':') {
    const char letter = AsciiUpper(dos_name[0]);
    if (letter < 'A' || letter > 'Z') return 3;
    path = drives[letter - 'A'];
    if (path.empty()) return 3;
    rest = dos_name.substr(2);
  } else if (IsSeparator(dos_name[0])) {
    path = "/";
  } else {
    may_climb = true;  // relative to the current directory
  }
  if (!path.empty() && !files.IsDirectory(path)) return 3;

  const std::vector<std::string> names = Names(rest, may_climb);
  for (size_t i = 0; i < names.size(); ++i) {
    const bool last = i + 1 == names.size();
    const std::string& name = names[i];
    std::string exact = Join(path, name);
    if (name == "..") {
      path = exact;
      continue;
    }
    if (!last) {
      std::string found;
      if (files.IsDirectory(exact)) {
        path = exact;
      } else if (FindIgnoringCase(files, path, name, true, &found)) {
        path = Join(path, found);
      } else {
        return 3;
      }
      continue;
    }
    std::string found;
    if (files.IsFile(exact) || files.IsDirectory(exact))
      path = exact;
    else if (FindIgnoringCase(files, path, name, false, &found))
      path = Join(path, found);
    else
      path = exact;
  }
  if (path.empty()) path = ".";
  *host_path = path;
  return 0;
}

}  // namespace pc
