// Decimal numbers in the settings and scripts: digits only, no sign, no blanks.
#pragma once
#include <string_view>

namespace host {

// A number of at most nine digits within [low, high]; false for anything else.
bool ParseDecimal(std::string_view text, long low, long high, long* value);

}  // namespace host
