// tcp-listen and tcp: a connection the program makes itself before the door
// starts; it ends with the program.
#pragma once
#include <memory>
#include <string>
#include "platform/host/link/link_transport.h"

namespace host {

// Listen on host:port, wait for one caller, then stop listening, so that
// later connections are refused.
std::unique_ptr<LinkTransport> ListenForCaller(const std::string& host, int port,
                                               std::string* error);
// Connect to host:port.
std::unique_ptr<LinkTransport> ConnectOut(const std::string& host, int port, std::string* error);

}  // namespace host
