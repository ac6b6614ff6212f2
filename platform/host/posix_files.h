// The host file system for DOS files: POSIX calls, errors as DOS numbers.
#pragma once
#include <memory>
#include "platform/pc/host_interfaces.h"

namespace host {

// A file whose permission bits allow no one to write counts as read-only, as
// a DOS file with the read-only attribute: it is not opened for writing, not
// even by root.
std::unique_ptr<pc::HostFileSystem> MakePosixFileSystem();

// The DOS error number for an errno of an open, rename or remove.
int DosErrorOf(int errno_value);

}  // namespace host
