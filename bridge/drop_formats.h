// The three drop-file formats, each read from its lines into a DropInfo.
// Each throws SetupError naming the file and line of a needed field that is
// missing, not a number or out of range.
#pragma once
#include "bridge/drop_file.h"
#include "bridge/drop_lines.h"

namespace bridge {

void ReadDoor32Sys(const DropLines& lines, DropInfo* drop);
void ReadDoorSys(const DropLines& lines, DropInfo* drop);
void ReadDorInfoDef(const DropLines& lines, DropInfo* drop);

// Minutes as the door's seconds, within the 32-bit field; none left below 0.
int32_t MinutesToSeconds(int64_t minutes);
// A count or rate within the 32-bit field.
int32_t ClampToField(int64_t value);

}  // namespace bridge
