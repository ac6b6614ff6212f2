// The BBS's records as the door reads them: the node configuration and the
// door file come from the input (CONFIG.7 first, KVDOOR.7 the rest); the
// door starts on them, and the status bar is drawn from them.
#include <algorithm>
#include <string>
#include "doorkit/session/door_records.h"
#include "doorkit/session/status_bar.h"
#include "tests/fuzz/fuzz_session.h"
#include "tests/support/door_fixture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const size_t config_size = std::min(bytes.size(), NodeConfigRecord::kSize);
  testpc::TestPc pc(doorfix::DoorOptions());
  doorfix::MakeDirectory(pc, doorfix::kDoorDir);
  pc.WriteFile(std::string(doorfix::kBbsDir) + "/CONFIG.7", bytes.substr(0, config_size));
  // The capture stays off: the directory it would be made in comes from the
  // input too, and a fuzzer must not create files anywhere on its host.
  std::string door_file = bytes.substr(config_size);
  if (door_file.size() > DoorInfoField::CaptureOn) door_file[DoorInfoField::CaptureOn] = 0;
  pc.WriteFile(std::string(doorfix::kDoorDir) + "/KVDOOR.7", door_file);
  pc.Run([] {
    doorfix::StartDoor();
    DrawStatusBar(BarMode::BarAll);
    DrawStatusBar(BarMode::BarTime);
    DrawStatusBar(BarMode::BarFlags);
  });
  return 0;
}
