// The processor's interrupt flag, the interrupt vector table, and the
// dispatch of hardware interrupt requests at the instruction boundaries the
// emulation sees.
#include "platform/pc/interrupts.h"

#include "platform/pc/device_state.h"
#include "platform/pc/io_ports.h"
#include "platform/pc/machine.h"
#include "platform/pc/pic.h"

namespace pc {
namespace {

// A boundary serves at most this many requests in a row; the rest wait for
// the next boundary, so that a device that keeps requesting cannot keep the
// program from running at all.
constexpr int kDispatchesPerBoundary = 64;

struct InterruptState {
  InterruptProc vectors[256] = {};
  bool enabled = true;
};

InterruptState& S() {
  static InterruptState s;
  return s;
}

// The BIOS's own handler: an IRQ vector is acknowledged with a non-specific
// end of interrupt to its controller(s); any other vector just returns.
void BiosDefaultHandler(uint8_t vector) {
  const int irq = IrqOfVector(vector);
  if (irq < 0) return;
  if (irq >= 8) PortOut(0xA0, 0x20);
  PortOut(0x20, 0x20);
}

// The handler runs with interrupts disabled; its return (IRET) restores the
// flag as it was, however the handler ends.
class HandlerScope {
 public:
  HandlerScope() : was_enabled_(S().enabled) {
    S().enabled = false;
    ++g_handlers_running;
  }
  ~HandlerScope() {
    --g_handlers_running;
    S().enabled = was_enabled_;
  }
  HandlerScope(const HandlerScope&) = delete;
  HandlerScope& operator=(const HandlerScope&) = delete;

 private:
  bool was_enabled_;
};

void RunHandler(uint8_t vector) {
  HandlerScope scope;
  const InterruptProc proc = S().vectors[vector];
  if (proc != kBiosDefault) proc();
  else BiosDefaultHandler(vector);
}

// Enabling interrupts is an instruction boundary.
void Enabled() { Pump(); }

}  // namespace

int g_handlers_running = 0;

void InterruptsReset() {
  S() = InterruptState{};
  g_handlers_running = 0;
}

InterruptProc GetIntVec(uint8_t vector) { return S().vectors[vector]; }
void SetIntVec(uint8_t vector, InterruptProc proc) { S().vectors[vector] = proc; }

void DisableInterrupts() { S().enabled = false; }

void EnableInterrupts() {
  S().enabled = true;
  Enabled();
}

uint16_t SaveFlagsAndDisable() {
  const uint16_t flags = S().enabled ? kInterruptFlag : 0;
  S().enabled = false;
  return flags;
}

void RestoreFlags(uint16_t saved_flags) {
  S().enabled = (saved_flags & kInterruptFlag) != 0;
  if (S().enabled) Enabled();
}

bool InterruptsEnabled() { return S().enabled; }

void DispatchInterrupts() {
  InterruptState& s = S();
  // A handler's own boundaries never start another one.
  for (int n = 0; n < kDispatchesPerBoundary; ++n) {
    if (!s.enabled || g_handlers_running > 0 || !InterruptRequested()) return;
    uint8_t vector = 0;
    if (!AcknowledgeInterrupt(&vector)) return;
    RunHandler(vector);
  }
}

}  // namespace pc
