// The device operations as the callers use them: each goes through its entry
// of DeviceOps to the device layer installed there (or the null device).
#include "serial/port/port_layer.h"

// Passes each call unchanged to the function pointer in DeviceOps and adds no checks of port or
// arguments. The table starts out zeroed, so PortLayerInit must have filled it before the first
// call. Wrappers that return uint16_t read the global PortStatus straight after the operation; the
// others return the device's answer or nothing, and leave the status for the caller to read. A
// device layer therefore has to set PortStatus on success too, or an older error would be
// returned.
void SetPortResources(int8_t number, uint16_t base, uint8_t irq, uint8_t vector) {
  DeviceOps.SetPortResources(number, base, irq, vector);
}

// port is a reference so that the device layer can hand back the record it opened. With the null
// device it stays unchanged and PortNoDevice is returned.
uint16_t OpenPort(PortRecord*& port, uint8_t number, uint16_t in_size, uint16_t out_size) {
  DeviceOps.OpenPort(port, number, in_size, out_size);
  return PortStatus;
}

uint16_t OpenPortFull(PortRecord*& port, uint8_t number, uint32_t rate, uint8_t parity,
                      uint8_t data_bits, uint8_t stop_bits, uint16_t in_size, uint16_t out_size,
                      uint16_t options) {
  DeviceOps.OpenPortFull(port, number, rate, parity, data_bits, stop_bits, in_size, out_size,
                         options);
  return PortStatus;
}

uint16_t ClosePort(PortRecord*& port) {
  DeviceOps.ClosePort(port);
  return PortStatus;
}

uint16_t SetLineParams(PortRecord* port, uint32_t rate, uint8_t parity, uint8_t data_bits,
                       uint8_t stop_bits) {
  DeviceOps.SetLineParams(port, rate, parity, data_bits, stop_bits);
  return PortStatus;
}

uint16_t GetLineParams(PortRecord* port, uint32_t& rate, uint8_t& parity, uint8_t& data_bits,
                       uint8_t& stop_bits, bool from_hardware) {
  DeviceOps.GetLineParams(port, rate, parity, data_bits, stop_bits, from_hardware);
  return PortStatus;
}

uint16_t SetModem(PortRecord* port, bool dtr, bool rts) {
  DeviceOps.SetModem(port, dtr, rts);
  return PortStatus;
}

uint16_t GetModem(PortRecord* port, bool& dtr, bool& rts) {
  DeviceOps.GetModem(port, dtr, rts);
  return PortStatus;
}

uint16_t SendChar(PortRecord* port, uint8_t ch) {
  DeviceOps.SendChar(port, ch);
  return PortStatus;
}

// The character comes back through ch and the return value is the status, so a ch of 0 counts as
// data only if the status is good.
uint16_t ReceiveChar(PortRecord* port, uint8_t& ch) {
  DeviceOps.ReceiveChar(port, ch);
  return PortStatus;
}

uint16_t PeekChar(PortRecord* port, uint8_t& ch, uint16_t position) {
  DeviceOps.PeekChar(port, ch, position);
  return PortStatus;
}

// Returns the device's answer without the status: false can mean no data or, with the null device,
// no device, which PortStatus then shows.
bool CharReady(PortRecord* port) { return DeviceOps.CharReady(port); }
bool TransmitReady(PortRecord* port) { return DeviceOps.TransmitReady(port); }

uint16_t SendBreak(PortRecord* port) {
  DeviceOps.SendBreak(port);
  return PortStatus;
}

uint8_t GetLineStatus(PortRecord* port) { return DeviceOps.GetLineStatus(port); }
uint8_t GetModemStatus(PortRecord* port) { return DeviceOps.GetModemStatus(port); }

void BufferStatus(PortRecord* port, uint16_t& in_free, uint16_t& out_free, uint16_t& in_used,
                  uint16_t& out_used) {
  DeviceOps.BufferStatus(port, in_free, out_free, in_used, out_used);
}

void FlushQueues(PortRecord* port, bool receive, bool transmit) {
  DeviceOps.FlushQueues(port, receive, transmit);
}

// Both levels have the same type, so swapping stop and resume would compile without complaint.
uint16_t SetHardwareFlow(PortRecord* port, bool enable, uint16_t stop_level,
                         uint16_t resume_level, uint16_t options) {
  DeviceOps.SetHardwareFlow(port, enable, stop_level, resume_level, options);
  return PortStatus;
}

uint8_t HardwareFlowState(PortRecord* port) { return DeviceOps.HardwareFlowState(port); }

// options is 8 bits wide here but 16 in SetHardwareFlow; a value such as 0x0100 would arrive as 0.
uint16_t SetSoftwareFlow(PortRecord* port, bool enable, uint16_t xoff_level, uint16_t xon_level,
                         uint8_t options) {
  DeviceOps.SetSoftwareFlow(port, enable, xoff_level, xon_level, options);
  return PortStatus;
}

uint8_t SoftwareFlowState(PortRecord* port) { return DeviceOps.SoftwareFlowState(port); }

// Returns no status; a caller who needs one reads PortStatus afterwards, before another port call
// changes it.
void SetFlowChars(PortRecord* port, uint8_t xon, uint8_t xoff, bool resume) {
  DeviceOps.SetFlowChars(port, xon, xoff, resume);
}
