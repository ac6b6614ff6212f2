// The FOSSIL build's serial line as the door kit uses it.
#include <cstdint>

#include "doorkit/session/door_port.h"
#include "doorkit/session/door_records.h"
#include "doorkit/session/door_startup.h"
#include "doorkit/session/door_state.h"
#include "platform/pc/dos_process.h"
#include "serial/fossil/fossil_client.h"

namespace {

// The FOSSIL port of the node configuration (COM1 is port 0).
uint8_t ConfiguredPort() {
  return static_cast<uint8_t>(ConfigByte(Door.NodeConfig, NodeConfigField::ComPortNumber) - 1);
}

bool LocalSession() { return DoorFlag(Door.DoorInfo, DoorInfoField::LocalSession); }

}  // namespace

const char* KitBannerWords() { return "Korvan DoorKit (Fossil) v1.1 BETA"; }

bool SerialBackEndUsesFossilDriver() { return true; }

void SerialBackEndInit() {}

// The driver is asked for in a local session too, so that a node whose
// configuration requires it never runs without it.
void OpenSessionPort() {
  uint8_t port = ConfiguredPort();
  if (!OpenPort(port) && FossilRequired(Door.NodeConfig) != 0) {
    LocalMessageLine("\xFE ERROR: There is no Fossil Driver Resident in Memory.");
    pc::Halt(0);
  }
  if (LocalSession()) return;
  SetLineParams(port, static_cast<uint32_t>(ConnectRate(Door.DoorInfo)),
                ConfigByte(Door.NodeConfig, NodeConfigField::LineParity),
                ConfigByte(Door.NodeConfig, NodeConfigField::LineDataBits),
                ConfigByte(Door.NodeConfig, NodeConfigField::LineStopBits));
}

void SessionSendChar(uint8_t ch) {
  if (ConfigByte(Door.NodeConfig, NodeConfigField::FossilSendFlag) == 1) SendChar(ch);
}

bool SessionCarrierPresent() { return CarrierPresent(); }
bool SessionCharReady() { return CharReady(); }
uint8_t SessionReceiveChar() { return ReceiveChar(); }

void SessionPortBeforeRecord() {
  if (!LocalSession()) DrainOutput(ConfiguredPort());
}

void SessionPortAfterRecord() {
  if (!LocalSession()) ClosePort(ConfiguredPort());
}

bool CaptureClosedBeforeRecord() { return false; }
