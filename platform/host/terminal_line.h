// Lines for the sysop's terminal on standard error. What they carry may come
// from a record or the environment and hold control bytes: an ESC could
// retitle the terminal's window or worse, a line break split the line. Such
// bytes are shown as \xHH, never sent to the terminal (the backslashes of DOS
// paths stay as they are).
#pragma once
#include <string>
#include <string_view>

namespace host {

// A line of the PC (code page 437, as its screen): glyphs 128-255 become
// their UTF-8 form, control bytes 0-31 and 127 \xHH.
std::string PcLineForTerminal(std::string_view cp437);

// A line the host made from outside input (a setting's value): every byte
// outside printable ASCII as \xHH.
std::string EscapedForTerminal(std::string_view line);

}  // namespace host
