// The null device layer: in place from the port layer's start-up until a real
// device layer is installed. Each operation only reports that there is no
// device; queries answer false or 0.
#include "serial/port/device_ops.h"
#include "serial/port/port_layer.h"

namespace {

// Sets the global status and nothing else. Unlike ReportError in the port layer it runs no
// ErrorHook, and since the operations here ignore their port, a null one is fine.
void NoDevice() { PortStatus = PortNoDevice; }

// The caller's port pointer is left as it was, not cleared, so success has to be judged by
// PortStatus and not by the pointer.
void NullOpenPortFull(PortRecord*&, uint8_t, uint32_t, uint8_t, uint8_t, uint8_t, uint16_t,
                      uint16_t, uint16_t) {
  NoDevice();
}
void NullOpenPort(PortRecord*&, uint8_t, uint16_t, uint16_t) { NoDevice(); }
void NullClosePort(PortRecord*&) { NoDevice(); }
void NullSetLineParams(PortRecord*, uint32_t, uint8_t, uint8_t, uint8_t) { NoDevice(); }
// The outputs are zeroed so that a caller who ignores the status still reads defined values.
void NullGetLineParams(PortRecord*, uint32_t& rate, uint8_t& parity, uint8_t& data_bits,
                       uint8_t& stop_bits, bool) {
  rate = 0;
  parity = data_bits = stop_bits = 0;
  NoDevice();
}
void NullSetModem(PortRecord*, bool, bool) { NoDevice(); }
void NullGetModem(PortRecord*, bool& dtr, bool& rts) {
  dtr = rts = false;
  NoDevice();
}
// A zero here looks the same as a received zero byte; PortStatus tells them apart.
void NullReceiveChar(PortRecord*, uint8_t& ch) {
  ch = 0;
  NoDevice();
}
void NullPeekChar(PortRecord*, uint8_t& ch, uint16_t) {
  ch = 0;
  NoDevice();
}
void NullSendChar(PortRecord*, uint8_t) { NoDevice(); }
void NullStartTransmit(PortRecord*) { NoDevice(); }
// A loop that waits for true without a time limit or a look at PortStatus would not end while this
// layer is installed.
bool NullCharReady(PortRecord*) {
  NoDevice();
  return false;
}
bool NullTransmitReady(PortRecord*) {
  NoDevice();
  return false;
}
void NullSendBreak(PortRecord*) { NoDevice(); }
void NullActivate(PortRecord*, bool) { NoDevice(); }
void NullDeactivate(PortRecord*, bool) { NoDevice(); }
void NullSaveUartState(PortRecord*, UartState&) { NoDevice(); }
void NullRestoreUartState(PortRecord*, const UartState&) { NoDevice(); }
// Zero means that every status bit reads as clear, so a test for a set bit fails.
uint8_t NullGetLineStatus(PortRecord*) {
  NoDevice();
  return 0;
}
uint8_t NullGetModemStatus(PortRecord*) {
  NoDevice();
  return 0;
}
void NullSetHardwareFlow(PortRecord*, bool, uint16_t, uint16_t, uint16_t) { NoDevice(); }
uint8_t NullHardwareFlowState(PortRecord*) {
  NoDevice();
  return 0;
}
void NullSetSoftwareFlow(PortRecord*, bool, uint16_t, uint16_t, uint8_t) { NoDevice(); }
uint8_t NullSoftwareFlowState(PortRecord*) {
  NoDevice();
  return 0;
}
void NullSetFlowChars(PortRecord*, uint8_t, uint8_t, bool) { NoDevice(); }
// Free and used are both 0, so the port seems to have neither room to send nor data to read.
void NullBufferStatus(PortRecord*, uint16_t& in_free, uint16_t& out_free, uint16_t& in_used,
                      uint16_t& out_used) {
  in_free = out_free = in_used = out_used = 0;
  NoDevice();
}
void NullFlushQueues(PortRecord*, bool, bool) { NoDevice(); }
void NullSetPortResources(int8_t, uint16_t, uint8_t, uint8_t) { NoDevice(); }

}  // namespace

// The initialiser goes by position and must follow the member order of DeviceOpsTable. Swapping
// two entries of the same type, such as the line and modem status, would still compile. The
// nullptr is the 19th member, ReportError, so that entry must be tested before a call. The whole
// table is replaced, including anything a device layer had installed.
void InstallNullDevice() {
  DeviceOps = DeviceOpsTable{
      NullOpenPortFull,     NullOpenPort,        NullClosePort,       NullSetLineParams,
      NullGetLineParams,    NullSetModem,        NullGetModem,        NullReceiveChar,
      NullPeekChar,         NullSendChar,        NullStartTransmit,   NullCharReady,
      NullTransmitReady,    NullSendBreak,       NullActivate,        NullDeactivate,
      NullSaveUartState,    NullRestoreUartState, nullptr,            NullGetLineStatus,
      NullGetModemStatus,   NullSetHardwareFlow, NullHardwareFlowState, NullSetSoftwareFlow,
      NullSoftwareFlowState, NullSetFlowChars,   NullBufferStatus,    NullFlushQueues,
      NullSetPortResources,
  };
}
