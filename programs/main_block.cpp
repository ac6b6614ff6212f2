// The program's main block, shared by both programs: the platform's screen and
// keyboard, the direct-video writer, the serial back end, the door kit, then
// the pager.
#include "doorkit/console/direct_video.h"
#include "doorkit/session/door_port.h"
#include "doorkit/session/door_startup.h"
#include "pager/pager.h"
#include "platform/host/boot.h"
#include "platform/pc/dos_process.h"

int main(int argc, char** argv) {
  host::Boot(argc, argv,
             SerialBackEndUsesFossilDriver() ? host::PcSerial::FossilDriver : host::PcSerial::Uarts);
  VideoInit();
  SerialBackEndInit();
  DoorKitInit();
  PageSysop();
  pc::Halt(0);
}
