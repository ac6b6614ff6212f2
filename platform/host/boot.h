// Reads the VANTOREL_* settings, makes the host bindings and wires the PC.
// A setting that cannot be used ends the program here: one line on standard
// error naming the variable and the problem, exit code 64.
#pragma once

namespace host {

void Boot(int argc, char** argv);

}  // namespace host
