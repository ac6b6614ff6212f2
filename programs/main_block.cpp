// The program's main block, shared by both programs: the platform's screen and
// keyboard, the direct-video writer, the serial back end, the door kit, then
// the pager.
#include <cstdio>
#include <cstring>

#include "doorkit/console/direct_video.h"
#include "doorkit/session/door_port.h"
#include "doorkit/session/door_startup.h"
#include "pager/pager.h"
#include "platform/host/boot.h"
#include "platform/pc/dos_process.h"

namespace {

// The version the pager's title line shows (pager_screen.cpp); the package's
// test compares the two.
constexpr const char* kPagerTitleVersion = "v1.3";

}  // namespace

int main(int argc, char** argv) {
  // Asked of the host program, never of the door (a BBS gives the door a
  // node number): the package's version, then the versions the door's own
  // screens show, each said to be what it is.
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("%s %s (the door kit's banner: %s; the pager's title: %s)\n",
                SerialBackEndUsesFossilDriver() ? "vantorel-fossil" : "vantorel-uart",
                VANTOREL_VERSION, KitBannerWords(), kPagerTitleVersion);
    return 0;
  }
  host::Boot(argc, argv,
             SerialBackEndUsesFossilDriver() ? host::PcSerial::FossilDriver : host::PcSerial::Uarts);
  VideoInit();
  SerialBackEndInit();
  DoorKitInit();
  PageSysop();
  pc::Halt(0);
}
