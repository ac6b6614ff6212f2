// A drop file as a BBS writes it: the first byte picks the name it has
// (which also decides the kind, and the node of a DORINFOn.DEF), the rest is
// its content. A file that cannot be used is a SetupError; anything else
// that escapes is a fault.
#include <string>
#include "bridge/drop_file.h"
#include "bridge/setup_error.h"
#include "tests/fuzz/fuzz_session.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const char* const kNames[] = {"DOOR32.SYS", "door.sys", "DORINFO1.DEF", "dorinfo.def",
                                       "DORINFO9.DEF", "CALLINFO.BBS"};
  fuzz::Input input(data, size);
  const std::string name = kNames[input.Byte() % (sizeof kNames / sizeof kNames[0])];
  const std::string content = input.Rest();
  (void)bridge::DropKindOf(name, content);
  (void)bridge::DropKindOf("drop.txt", content);
  try {
    bridge::ParseDropFile(name, content);
  } catch (const bridge::SetupError&) {
  }
  return 0;
}
