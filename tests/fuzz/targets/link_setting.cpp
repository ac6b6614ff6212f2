// A VANTOREL_COMn value: the link and its options.
#include <string>
#include "platform/host/link/link_setting.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  host::LinkSetting setting;
  std::string error;
  const std::string text(reinterpret_cast<const char*>(data), size);
  // A refusal always says why.
  if (!host::ParseLinkSetting(text, &setting, &error) && error.empty()) __builtin_trap();
  return 0;
}
