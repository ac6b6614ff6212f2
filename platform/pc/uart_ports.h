// Where the PC's UARTs sit: the COM ports' I/O addresses and IRQ lines in
// the machine class's layout (COM3 and COM4 differ between the AT and the
// PS/2), and as a link's uart=, base= and irq= settings place them.
#pragma once
#include <cstdint>
#include "platform/pc/machine.h"

namespace pc {

struct UartPlace {
  uint16_t base;
  int irq;
};

// COM1 3F8h/4, COM2 2F8h/3, COM3 3E8h/4 (PS/2: 3220h/3), COM4 2E8h/3 (PS/2:
// 3228h/3), COM5 to COM8 4220h, 4228h, 5220h, 5228h on IRQ 3.
UartPlace UartPlaceOf(int com, bool machine_ps2);
// The layout's place unless the port's settings say otherwise.
UartPlace UartPlaceFor(int com, const ComPortConfig& port, bool machine_ps2);

// A UART answers eight ports from its base.
constexpr int kUartPorts = 8;
// The first of the PC's own ports (the interrupt controllers, the video
// status register) that a UART at `base` would cover, 0 when none: a UART
// there would take them from the devices that answer them.
uint16_t BoardPortAmong(uint16_t base);
// The IRQ lines the system board uses itself (timer, keyboard, the cascade
// of the second controller): no UART can be put on them.
bool BoardIrq(int irq);

}  // namespace pc
