// Limits on a TOML text, checked before the TOML library sees it. The
// library nests as deep as the text does, on the stack, in reading and in
// freeing what it read: a dotted key of 35,000 parts, or arrays or inline
// tables as deep, is a 70 KB file that overflows the stack. No configuration
// or record document of ours goes beyond a handful of levels.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace bridge {

constexpr size_t kTomlDepthLimit = 100;
constexpr size_t kTomlSizeLimit = 1 << 20;

// Throws SetupError ("SOURCE:LINE: ..." for the depth, "SOURCE: ..." for the
// size) when the text is larger than kTomlSizeLimit or anything in it (a
// table header's parts, a dotted key's parts, arrays and inline tables
// within one another) nests deeper than kTomlDepthLimit. Strings and
// comments are read past as the TOML library reads them, so that nothing in
// them counts and nothing outside them is missed.
void CheckTomlLimits(std::string_view text, const std::string& source);

}  // namespace bridge
