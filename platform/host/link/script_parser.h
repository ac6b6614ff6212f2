// The script syntax shared by VANTOREL_KEYS and the script: link.
#pragma once
#include <cstddef>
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

// The largest script or key file read: far more than any session types, and
// small enough that a file that is not a script (a device such as /dev/zero,
// a log) is refused at once instead of filling memory before the door starts.
constexpr size_t kMaxScriptBytes = 1 << 20;

// The whole text of a script or key file. Refuses a directory and a file of
// more than kMaxScriptBytes; on failure *problem says why ("Is a directory",
// "larger than 1048576 bytes").
bool ReadScriptFile(const std::string& path, std::string* text, std::string* problem);

}  // namespace host
