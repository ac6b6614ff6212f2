// The UART build's serial line as the door kit uses it.
//
// The UART build's own device layer (port record, interrupt handler, queues,
// line and modem control) is not part of this program yet. Until it is, the
// port layer has no device installed, and opening the caller's line reports
// PortNoDevice the way the port layer's null device does: the door tells the
// sysop it failed to open the port. Local sessions need no port and run fully.
#include <cstdint>

#include "doorkit/console/text_helpers.h"
#include "doorkit/session/door_startup.h"
#include "doorkit/session/door_state.h"
#include "platform/pc/dos_process.h"
#include "serial/port/door_port.h"

namespace {
constexpr uint16_t kPortNoDevice = 8905;
}

const char* KitBannerWords() { return "Korvan DoorKit (Uart) v1.0 BETA"; }

bool SerialBackEndUsesFossilDriver() { return false; }

void SerialBackEndInit() {}

void OpenSessionPort() {
  if (DoorFlag(Door.DoorInfo, DoorInfoField::LocalSession)) return;
  Door.PortIndex = static_cast<uint8_t>(ConfigByte(Door.NodeConfig, NodeConfigField::ComPortNumber) - 1);
  Door.OpenStatus = kPortNoDevice;
  LocalMessageLine(Text("\xFE Failed to open port: ") + IntToText(Door.OpenStatus));
  pc::Halt(0);
}

// No port is ever open in this build yet, so the session paths below are
// reached only in local sessions, where the kit does not call them.
void SessionSendChar(uint8_t) {}
bool SessionCarrierPresent() { return true; }
bool SessionCharReady() { return false; }
uint8_t SessionReceiveChar() { return 0; }
void SessionPortBeforeRecord() {}
void SessionPortAfterRecord() {}
bool CaptureClosedBeforeRecord() { return true; }
