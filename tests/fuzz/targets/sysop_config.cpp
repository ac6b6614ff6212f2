// The sysop's configuration file (TOML) for a node: the first byte is the
// node, the rest the file's text. A refusal is a SetupError.
#include <string>
#include "bridge/setup_error.h"
#include "bridge/sysop_config.h"
#include "tests/fuzz/fuzz_session.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Input input(data, size);
  const int node = input.Byte();
  try {
    bridge::ParseSysopSettings(input.Rest(), "vantorel.toml", node);
  } catch (const bridge::SetupError&) {
  }
  return 0;
}
