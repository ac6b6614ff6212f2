/*
 * Turns plain digits into a range-checked number, leaving *value untouched on failure.
 */
#include "platform/host/decimal_text.h"

namespace host {

bool ParseDecimal(std::string_view text, long low, long high, long* value) {
  // Nine digits, at most 999999999, fit even a 32-bit long.
  if (text.empty() || text.size() > 9) return false;
  long n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + (c - '0');
  }
  if (n < low || n > high) return false;
  *value = n;
  return true;
}

}  // namespace host
