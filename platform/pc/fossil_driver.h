// The resident FOSSIL driver (revision 5) on interrupt 14h, serving the COM
// ports that have a link (FOSSIL port n-1 for COMn).
#pragma once
#include "platform/pc/registers.h"

namespace pc {

// Interrupt 14h. With VANTOREL_FOSSIL=absent every register is left as given.
void Int14(Registers& r);

// Power-on of the driver, called by MachineStart after the configuration is
// in place: every served port in its start state (9600 8N1, DTR and RTS
// raised), traced, and the driver's pump and end-of-program hooks added.
void FossilDriverReset();

}  // namespace pc
