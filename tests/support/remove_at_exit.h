// Directories a test program made for its tests, removed with everything in
// them when the program ends (after the last test, whatever the results), so
// that no run leaves anything in the temporary directory.
#pragma once
#include <string>

namespace testsupport {

// Only the process that asked removes it: a forked child's end leaves it.
void RemoveAtExit(const std::string& path);

}  // namespace testsupport
