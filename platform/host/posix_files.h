// The host file system for DOS files: POSIX calls, errors as DOS numbers.
#pragma once
#include <memory>
#include "platform/pc/host_interfaces.h"

namespace host {

// A file whose permission bits allow no one to write counts as read-only, as
// a DOS file with the read-only attribute: it is not opened for writing, not
// even by root.
//
// A test hook (VANTOREL_TEST_KILL_REPLACE) can have the process kill itself
// with SIGKILL at one step of a file's replacement: with half the new content
// written, right after the replacement is flushed, or right after the rename.
enum class ReplaceKill { Never, Partial, Flushed, Renamed };
std::unique_ptr<pc::HostFileSystem> MakePosixFileSystem(ReplaceKill kill = ReplaceKill::Never);

// The DOS error number for an errno of an open, rename or remove.
int DosErrorOf(int errno_value);

}  // namespace host
