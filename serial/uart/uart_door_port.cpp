// The UART build's serial line as the door kit uses it: the port opened
// twice at start-up (the second time with the session's queues and the
// caller's rate), the close options cleared so that DTR and RTS stay up for
// the BBS, output with the room test, input, and the drain and close at the
// end of a session.
#include <cstdint>

#include "doorkit/console/text_helpers.h"
#include "doorkit/session/door_port.h"
#include "doorkit/session/door_records.h"
#include "doorkit/session/door_startup.h"
#include "doorkit/session/door_state.h"
#include "platform/pc/dos_process.h"
#include "serial/port/port_layer.h"
#include "serial/uart/uart_layer.h"

namespace {

constexpr uint16_t kFirstReceiveQueue = 2148, kFirstTransmitQueue = 4096;
constexpr uint16_t kSessionQueue = 1000;
constexpr uint16_t kCloseOptions = RestoreOnClose | DropModemOnClose;  // 30h
constexpr uint16_t kDrainTicks = 100;

bool LocalSession() { return DoorFlag(Door.DoorInfo, DoorInfoField::LocalSession); }

uint8_t ConfiguredPortIndex() {
  return static_cast<uint8_t>(ConfigByte(Door.NodeConfig, NodeConfigField::ComPortNumber) - 1);
}

void OpenOrEnd(uint16_t in_size, uint16_t out_size) {
  OpenPort(Door.ComPort, Door.PortIndex, in_size, out_size);
  Door.OpenStatus = PortStatus;
  if (Door.OpenStatus != PortOk) {
    LocalMessageLine(Text("\xFE Failed to open port: ") + IntToText(Door.OpenStatus));
    pc::Halt(0);
  }
}

// Closing leaves DTR and RTS as they are, so the modem keeps the caller's
// line when the door ends and the BBS takes the call back.
void KeepLineOnClose() {
  ClearPortOptions(Door.ComPort, kCloseOptions);
  SetDTR(Door.ComPort, true);
  SetRTS(Door.ComPort, true);
}

// The session's own opening: smaller queues, the caller's rate, 8N1. A rate
// of 0 keeps what the BBS left on the UART; one the UART refuses leaves the
// line as it was.
void ReopenPort() {
  if (LocalSession()) return;
  if (Door.ComPort != nullptr) ClosePort(Door.ComPort);
  Door.PortIndex = ConfiguredPortIndex();
  OpenOrEnd(kSessionQueue, kSessionQueue);
  SetLineParams(Door.ComPort, static_cast<uint32_t>(ConnectRate(Door.DoorInfo)), 0, 8, 1);
  KeepLineOnClose();
}

}  // namespace

const char* KitBannerWords() { return "Korvan DoorKit (Uart) v1.0 BETA"; }

bool SerialBackEndUsesFossilDriver() { return false; }

void SerialBackEndInit() {
  PortLayerInit();
  UartLayerInit();
}

// A base or vector text that is not a number, and an IRQ of 0, keep the
// layer's built-in value for the port.
void OpenSessionPort() {
  if (LocalSession()) return;
  Door.PortIndex = ConfiguredPortIndex();
  const int32_t base = TextToInt(UartBaseText(Door.NodeConfig));
  const int32_t vector = TextToInt(UartVectorText(Door.NodeConfig));
  SetPortResources(static_cast<int8_t>(Door.PortIndex), static_cast<uint16_t>(base),
                   ConfigByte(Door.NodeConfig, NodeConfigField::UartIrq),
                   static_cast<uint8_t>(vector));
  OpenOrEnd(kFirstReceiveQueue, kFirstTransmitQueue);
  KeepLineOnClose();
  ReopenPort();
}

// A full queue gets at most 100 ticks to make room; a character that still
// finds it full is dropped and the door goes on.
void SessionSendChar(uint8_t ch) {
  if (!OutputReady(Door.ComPort)) DrainOutput(Door.ComPort, kDrainTicks);
  SendChar(Door.ComPort, ch);
}

bool SessionCarrierPresent() { return CarrierPresent(Door.ComPort); }
bool SessionCharReady() { return CharReady(Door.ComPort); }

uint8_t SessionReceiveChar() {
  uint8_t ch = 0;
  ReceiveChar(Door.ComPort, ch);
  return ch;
}

// The port is drained and released only once the door record is written.
void SessionPortBeforeRecord() {}

void SessionPortAfterRecord() {
  if (Door.ComPort == nullptr) return;
  DrainOutput(Door.ComPort, kDrainTicks);
  ClosePort(Door.ComPort);
}

bool CaptureClosedBeforeRecord() { return true; }
