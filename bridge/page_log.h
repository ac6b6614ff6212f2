// The page log: one line for each page that nobody answered, so the sysop
// learns who paged while away. Nodes add to it at the same time, each line
// in one locked write.
#pragma once
#include <string>
#include <vector>

#include "doorkit/session/door_records.h"

namespace bridge {

// The records that the pager added for pages nobody answered: those after
// the first that carry the pending-page flag.
std::vector<DoorInfoRecord> UnansweredPages(const std::string& door_file);

// "YYYY-MM-DD HH:MM:SS node N NAME" lines in the log, in local time.
void LogUnansweredPages(const std::string& log, int node, const std::vector<DoorInfoRecord>& pages);

}  // namespace bridge
