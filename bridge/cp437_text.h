// Texts between the host's UTF-8 and the door's code page 437.
#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace bridge {

// A drop file's field as the door's bytes: valid UTF-8 that holds more than
// ASCII is converted (a character with no CP437 form becomes '?'); anything
// else is already CP437 and taken as it stands.
std::string DropTextToCp437(std::string_view text);

// UTF-8 to CP437 where every character must have its CP437 byte; nullopt
// when the text is not UTF-8 or holds a character CP437 lacks. Control
// characters (U+0000 to U+001F, U+007F) stand for their own bytes.
std::optional<std::string> Utf8ToCp437(std::string_view text);

// CP437 bytes as UTF-8: bytes 128 to 255 as their glyphs, the others as the
// code points of the same number, so that Utf8ToCp437 gives them back.
std::string Cp437ToUtf8Text(std::string_view bytes);

// The same for a line of a log: control bytes become '?', so a caller's name
// can never start a line of its own or send a terminal a sequence.
std::string Cp437ToLogText(std::string_view bytes);

}  // namespace bridge
