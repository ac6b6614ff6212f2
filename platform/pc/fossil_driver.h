// The resident FOSSIL driver (revision 5) on interrupt 14h, serving the COM
// ports that have a link (FOSSIL port n-1 for COMn).
#pragma once
#include "platform/pc/registers.h"

namespace pc {

// Interrupt 14h. With VANTOREL_FOSSIL=absent every register is left as given.
void Int14(Registers& r);

}  // namespace pc
