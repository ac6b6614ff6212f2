// The port layer's globals, its start-up, the exit handler and the error
// routine.
#include "serial/port/port_layer.h"

#include "platform/pc/dos_process.h"
#include "platform/pc/interrupts.h"

uint16_t PortStatus = PortOk;
PortRecord* OpenPorts[kOpenPortEntries] = {};
DeviceOpsTable DeviceOps = {};

namespace {

// The same bound as the door's own drain at the end of a session.
constexpr uint16_t kExitDrainTicks = 100;

// Runs at every end of the program: a normal end, an end with an exit code,
// a run-time error. The program's exit chain goes on with the procedure this
// one was put in front of once this one returns.
//
// A port still open here is the caller's line at one of the door's own ends
// (the pager's last texts are still queued) or after a failure. What is
// queued is let out first, for as long as the door's shutdown would wait,
// unless the carrier is gone and nobody is there to read it; then the device
// layer closes the port, which takes its interrupt handler out.
void PortLayerExit() {
  for (int entry = 0; entry < kOpenPortEntries; ++entry) {
    if (OpenPorts[entry] == nullptr) continue;
    // With interrupts off no character could move: the wait would be idle.
    if (pc::InterruptsEnabled() && CarrierPresent(OpenPorts[entry])) {
      DrainOutput(OpenPorts[entry], kExitDrainTicks);
    }
    if (OpenPorts[entry] != nullptr && OpenPorts[entry]->DoneProc != nullptr) {
      OpenPorts[entry]->DoneProc(OpenPorts[entry]);
    }
    OpenPorts[entry] = nullptr;
  }
}

}  // namespace

void DefaultErrorHook(uint32_t, uint16_t&) {}
bool DefaultAbortCheck() { return false; }

void PortLayerInit() {
  InstallNullDevice();
  for (PortRecord*& entry : OpenPorts) entry = nullptr;
  pc::AddExitProc(PortLayerExit);
}

void ReportError(PortRecord* port, uint16_t code) {
  PortStatus = code;
  if (port != nullptr && port->ErrorHook != nullptr && port->ErrorHook != DefaultErrorHook) {
    port->ErrorHook(port->ErrorHookData, code);
  }
}
