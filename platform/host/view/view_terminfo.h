// Looking things up in the terminal database for the terminal view.
#pragma once
#include <string>

namespace host {

// Whether the terminal database describes this terminal type. Asked before
// the terminal library is started on it, which cleans up badly after an
// unknown type.
bool TerminalTypeKnown(const std::string& type, int fd);

// A capability of the current terminal as a plain string (padding marks
// such as "$<5>" taken out), empty when the terminal has no such string.
std::string TerminfoString(const char* name);

// The capability string without its padding marks.
std::string WithoutPadding(const char* capability);

}  // namespace host
