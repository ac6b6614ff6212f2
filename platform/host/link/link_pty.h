// pty:PATH: a pseudo-terminal made for this run, with a symbolic link PATH to
// its other side, for a terminal program (screen, cu, minicom, socat).
//
// The door starts once a program has opened the other side, as tcp-listen
// waits for its caller. The carrier is up from then on and drops when the
// last program that has the other side open closes it. The symbolic link
// goes away when the link ends.
#pragma once
#include <memory>
#include <string>
#include "platform/host/link/link_transport.h"

namespace host {

// Makes the pseudo-terminal and the link, then waits for the other side to be
// opened. An existing symbolic link at PATH is replaced; any other file there
// is an error.
std::unique_ptr<LinkTransport> OpenPseudoTerminal(const std::string& path, std::string* error);

}  // namespace host
