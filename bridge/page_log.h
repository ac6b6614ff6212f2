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

// The same, read from a descriptor of the door file as the launcher wrote
// it. The pager appends to that file; when the door kit later replaces the
// file by its one written-back record (the caller hung up or went quiet at
// the page-again prompt), the appended records live on in the file the
// descriptor still holds.
std::vector<DoorInfoRecord> UnansweredPages(int door_file);

// "YYYY-MM-DD HH:MM:SS node N NAME" lines in the log, in local time.
void LogUnansweredPages(const std::string& log, int node, const std::vector<DoorInfoRecord>& pages);

}  // namespace bridge
