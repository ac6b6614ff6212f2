// The two records a node's door reads, made from the drop file and the
// sysop's settings.
#pragma once
#include <string>

#include "bridge/drop_file.h"
#include "bridge/sysop_config.h"
#include "doorkit/session/door_records.h"

namespace bridge {

// Where the door finds its files, as DOS paths on the node's drives.
struct NodeDirectories {
  std::string door = "C:\\BBS\\PAGER\\";     // KVDOOR.node, with its backslash
  std::string capture = "C:\\BBS\\PAGER\\";  // KVCAP<node>.CAP
};

NodeConfigRecord MakeNodeConfig(const SysopSettings& settings, const NodeDirectories& dirs,
                                int com_port);
DoorInfoRecord MakeDoorInfo(const DropInfo& drop, const SysopSettings& settings);

}  // namespace bridge
