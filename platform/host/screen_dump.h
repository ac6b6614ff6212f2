// The local screen as text (VANTOREL_SCREEN): a header line with the rows and
// the cursor, the characters as CP437 glyphs in UTF-8, an empty line, and the
// attributes in hexadecimal.
#pragma once
#include <string>
#include "platform/pc/video_bios.h"

namespace host {

std::string FormatScreenDump(const pc::ScreenState& screen);
// False when the file cannot be written.
bool WriteScreenDump(const std::string& path, const pc::ScreenState& screen);

}  // namespace host
