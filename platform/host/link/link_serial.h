// serial:DEVICE: a real serial device. Raw mode, the rate and character
// format that the door programs, DTR and RTS as the door drives them, the
// carrier as the device's DCD reports it and CTS, DSR and RI as it reports
// them. It is opened without becoming the
// controlling terminal and without hang-up on close, so that DTR stays as
// the door left it when the program ends.
//
// A device without modem lines (one that cannot report DCD, such as a
// pseudo-terminal) has its carrier up for as long as it can be used, CTS
// and DSR always on and no ring; the door dropping DTR ends its use.
#pragma once
#include <termios.h>

#include <cstdint>
#include <memory>
#include <string>
#include "platform/host/link/link_transport.h"

namespace host {

// The door's line in terminal modes: the rate when the host knows it (any
// other rate keeps the modes' rate), 5 to 8 data bits (anything else 8),
// parity N, O, E, M or S in either case (anything else none), 1 or 2 stop bits.
void ApplyLine(termios* modes, uint32_t rate, uint8_t data_bits, char parity, uint8_t stop_bits);

// The modem lines of a TIOCMGET word as modem status register bits (CTS,
// DSR, RI, DCD in bits 4-7).
uint8_t ModemStatusBits(int lines);

std::unique_ptr<LinkTransport> OpenSerialDevice(const std::string& device, std::string* error);

}  // namespace host
