// The port operations written once on top of the device operations: the
// modem lines one at a time, the carrier, the close options, room in the
// transmit queue and the wait for it to drain.
#include "platform/pc/interrupts.h"
#include "serial/port/port_layer.h"
#include "serial/port/tick_timer.h"

namespace {
constexpr uint8_t kMcrDtr = 0x01;
constexpr uint8_t kMcrRts = 0x02;
constexpr uint8_t kMsrCarrier = 0x80;
}  // namespace

// Each keeps the other line as it was last written.
uint16_t SetDTR(PortRecord* port, bool on) {
  return SetModem(port, on, (port->ModemControl & kMcrRts) != 0);
}

uint16_t SetRTS(PortRecord* port, bool on) {
  return SetModem(port, (port->ModemControl & kMcrDtr) != 0, on);
}

// The handler writes ModemStatus on every modem-status interrupt, so it is
// read and masked only with interrupts off.
uint8_t ModemStatusAndClear(PortRecord* port, uint8_t keep_mask) {
  pc::DisableInterrupts();
  const uint8_t status = DeviceOps.GetModemStatus(port);
  port->ModemStatus = status;
  pc::EnableInterrupts();
  pc::DisableInterrupts();
  port->ModemStatus &= keep_mask;
  pc::EnableInterrupts();
  return status;
}

bool CarrierPresent(PortRecord* port) { return (ModemStatusAndClear(port, 0xFF) & kMsrCarrier) != 0; }

void ClearPortOptions(PortRecord* port, uint16_t mask) {
  port->Options &= static_cast<uint16_t>(~(mask & ~SlavePic));
}

uint16_t OutputFree(PortRecord* port) {
  uint16_t in_free = 0, out_free = 0, in_used = 0, out_used = 0;
  DeviceOps.BufferStatus(port, in_free, out_free, in_used, out_used);
  return out_free;
}

bool OutputReady(PortRecord* port) { return OutputFree(port) != 0; }

// Polls without pausing: every read of the tick count is a point where the
// transmit interrupt can come and take the next character.
uint16_t DrainOutput(PortRecord* port, uint16_t ticks) {
  PortStatus = PortOk;
  TickTimer timer;
  SetTimer(timer, ticks);
  while (PortStatus == PortOk && port->OutCount != 0) {
    if (TimerExpired(timer)) {
      PortStatus = PortTimeout;
    } else if (port->AbortCheck != nullptr && port->AbortCheck()) {
      PortStatus = PortAborted;
    }
  }
  const uint16_t base = PortStatus % kReportedCode;
  if (base == PortTimeout || base == PortAborted) ReportError(port, base + kReportedCode);
  return PortStatus;
}
