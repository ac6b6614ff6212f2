// DOS names to host paths: drive letters, both separators, "..", and the
// case-blind lookup of every name along the path.
#pragma once
#include <string>
#include <string_view>
#include "platform/pc/host_interfaces.h"

namespace pc {

// The host path that `dos_name` stands for. Every directory on the way must
// exist (found with its exact spelling, else an entry that equals it ignoring
// ASCII case); the last name is likewise matched to an existing entry, and
// kept as given when there is none. Returns 0, or the DOS error: 3 for an
// unknown drive or a missing directory, 2 for an empty name.
int ResolveDosPath(std::string_view dos_name, const std::string drives[26], HostFileSystem& files,
                   std::string* host_path);

}  // namespace pc
