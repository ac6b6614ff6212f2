// The script syntax of VANTOREL_KEYS and script: links: the first byte
// chooses local keys or a caller, the rest is the script's text.
#include <string>
#include <vector>
#include "platform/host/link/script_parser.h"
#include "tests/fuzz/fuzz_session.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Input input(data, size);
  const bool local_keys = (input.Byte() & 1) != 0;
  std::vector<host::ScriptItem> items;
  std::string bad;
  if (!host::ParseScript(input.Rest(), local_keys, &items, &bad) && bad.empty()) __builtin_trap();
  return 0;
}
