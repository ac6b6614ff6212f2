// The sysop's configuration file (TOML) for a node: the first byte is the
// node, the rest the file's text. A refusal is a SetupError naming the file;
// what is accepted fits the node configuration record; a text the nesting
// limit lets through is never deeper than the limit.
#include <string>
#include "bridge/node_records.h"
#include "bridge/setup_error.h"
#include "bridge/sysop_config.h"
#include "tests/fuzz/fuzz_session.h"
#include "tests/fuzz/fuzz_toml_depth.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Input input(data, size);
  const int node = input.Byte();
  const std::string text = input.Rest();
  fuzz::CheckTomlLimitsHold(text);
  try {
    const bridge::SysopSettings s = bridge::ParseSysopSettings(text, "vantorel.toml", node);
    if (s.bar_foreground < 0 || s.bar_foreground > 15 || s.bar_background < 0 || s.bar_background > 15 ||
        s.bar_highlight < 0 || s.bar_highlight > 15 || s.data_bits < 5 || s.data_bits > 8 ||
        s.stop_bits < 1 || s.stop_bits > 2 || s.send_flag < 0 || s.send_flag > 255)
      __builtin_trap();
    for (const std::string& macro : s.macros)
      if (macro.size() > 65) __builtin_trap();
    bridge::MakeNodeConfig(s, bridge::NodeDirectories{}, 1);
  } catch (const bridge::SetupError& e) {
    if (std::string(e.what()).rfind("vantorel.toml:", 0) != 0) __builtin_trap();
  }
  return 0;
}
