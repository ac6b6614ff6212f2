// A drop file as a BBS writes it: the first byte picks the name it has
// (which also decides the kind, and the node of a DORINFOn.DEF), the rest is
// its content. A file that cannot be used is a SetupError of one line that
// names the file; what a file gives always fits the door's records; anything
// else that escapes is a fault.
#include <string>
#include "bridge/drop_file.h"
#include "bridge/node_records.h"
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
    const bridge::DropInfo drop = bridge::ParseDropFile(name, content);
    if (drop.security < 0 || drop.security > 255 || drop.seconds_left < 0 || drop.connect_rate < 0 ||
        drop.com_port < 1 || drop.com_port > 255 || (drop.node && (*drop.node < 1 || *drop.node > 255)))
      __builtin_trap();
    bridge::MakeDoorInfo(drop, bridge::SysopSettings{});
  } catch (const bridge::SetupError& e) {
    const std::string message = e.what();
    if (message.rfind(name, 0) != 0 || message.find('\n') != std::string::npos) __builtin_trap();
  }
  return 0;
}
