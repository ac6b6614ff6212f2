// The script syntax shared by VANTOREL_KEYS and the script: link.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace host {

struct ScriptItem {
  enum Kind { Byte, ExtendedKey, Wait, Hangup } kind = Byte;
  uint8_t value = 0;   // the byte, or the scan code of an extended key
  double seconds = 0;  // Wait
};

// Parse a script. `local_keys` allows the local-only tokens (function keys,
// <scan:N> ...); otherwise the caller-only <hangup> is allowed. On a malformed
// token returns false with *bad_token set to it.
bool ParseScript(const std::string& text, bool local_keys, std::vector<ScriptItem>* items,
                 std::string* bad_token);

}  // namespace host
