// The PC's two 8259A programmable interrupt controllers: the first at ports
// 20h/21h (IRQ 0-7), the second at A0h/A1h (IRQ 8-15), cascaded on the
// first's IRQ 2. Devices drive their IRQ lines here; the processor asks for
// the vector to run at its instruction boundaries (interrupts.cpp).
#pragma once
#include <cstdint>

namespace pc {

constexpr int kIrqLines = 16;

// Device `source` (0-31, a number of the device's own) drives IRQ line `irq`
// high or low. Lines driven by several devices are high while any of them
// drives it. A request is latched on the line's rise (edge-triggered, as a PC
// BIOS programs the controllers) and lasts while the line stays high: one
// that falls again before the processor takes it is gone.
void SetIrqLine(int irq, unsigned source, bool high);

// Whether a request may interrupt the processor now (not masked, higher in
// priority than anything in service).
bool InterruptRequested();

// The processor's interrupt acknowledge: the vector of that request, which
// is now in service. false when there is none.
bool AcknowledgeInterrupt(uint8_t* vector);

// The IRQ line a vector belongs to under the controllers' vector bases, or -1.
int IrqOfVector(uint8_t vector);

// The controllers as a PC BIOS leaves them (vector bases 08h and 70h, the
// second cascaded on IRQ 2, edge-triggered, fully nested, the serial and
// printer lines masked).
void PicReset();

}  // namespace pc
