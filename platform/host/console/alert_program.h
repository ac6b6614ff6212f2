// Whether the page alert's program can be run at all, found out at start as
// the exec of each page would find it (PATH searched unless the name holds a
// slash), so that a misspelt command is a setting that cannot be used, not a
// page that alerts nobody.
#pragma once
#include <string>

namespace host::console {

// `path_variable`: the PATH the door runs with (nullptr: not set, which
// the exec takes as /bin:/usr/bin). False, and *problem says why, when the
// program is missing, not a regular file or not executable.
bool FindAlertProgram(const std::string& program, const char* path_variable, std::string* problem);

}  // namespace host::console
