// vantorel-console: a door's local console in this terminal (attach), or the
// watch list of every node in a directory with attaching from it.
#pragma once
#include <string>

namespace vconsole {

// Attaches to the door serving its console on `path` until the sysop
// detaches (Ctrl-] then q), the door ends, or another console takes over.
// Returns the program's exit code; what happened is said on standard error.
int RunAttach(const std::string& path);

// The watch list of `dir`; q ends it.
int RunWatch(const std::string& dir);

}  // namespace vconsole
