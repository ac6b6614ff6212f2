// The links a COM port can be plugged into (VANTOREL_COMn).
#pragma once
#include <memory>
#include <string>
#include "platform/pc/machine.h"

namespace host {

// Open what a VANTOREL_COMn setting names, such as "stdio",
// "tcp-listen:127.0.0.1:2323,telnet,utf8" or "script:caller.txt,out=sent.bin".
// Fills `port` (link, and the uart=, base=, irq= options) and returns the
// link it owns; nullptr with *error set when the setting cannot be used.
std::unique_ptr<pc::SerialLink> OpenLink(int com, const std::string& setting,
                                         pc::ComPortConfig* port, std::string* error);

// The ports' links that have the detect option ask their callers' terminals
// now and wait, on `clock`, until every one is answered, out of time or
// gone; the PC must be started (the answers and the trace are on its time),
// the door not yet: its first byte follows the questions.
void FindOutCallers(const std::unique_ptr<pc::SerialLink> (&ports)[pc::kComPorts],
                    pc::HostClock* clock);

}  // namespace host
