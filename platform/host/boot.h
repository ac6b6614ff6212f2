// Reads the VANTOREL_* settings, makes the host bindings and wires the PC.
// A setting that cannot be used ends the program here: one line on standard
// error naming the variable and the problem, exit code 64.
#pragma once

namespace host {

// What the program's serial back end expects to find in the PC: the resident
// FOSSIL driver (vantorel-fossil) or the UARTs alone (vantorel-uart).
enum class PcSerial { FossilDriver, Uarts };

void Boot(int argc, char** argv, PcSerial serial = PcSerial::FossilDriver);

}  // namespace host
