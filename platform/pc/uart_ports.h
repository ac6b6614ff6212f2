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

}  // namespace pc
