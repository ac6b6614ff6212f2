// Texts that come from a door (its node name, a caller's name and reason)
// made safe for the sysop's terminal: whatever the other end of the socket
// sends, no control byte reaches the terminal. A door is trusted only as far
// as the socket's peer check goes, and that check does not vouch for the
// texts a caller typed.
#pragma once
#include <cstddef>
#include <string>

namespace vconsole {

// The UTF-8 text with every C0 and C1 control, DEL, bidirectional override
// and byte that is not well-formed UTF-8 as '?', cut to `max_chars`
// characters (a trailing "..." says so).
std::string PrintableText(const std::string& utf8, size_t max_chars);

}  // namespace vconsole
