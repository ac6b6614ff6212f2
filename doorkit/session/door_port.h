// The serial line as the door kit uses it. The kit is compiled once; each
// program links the back end that defines these (the UART port library or
// the FOSSIL client). In a local session the kit calls none of them but
// OpenSessionPort, which each back end handles as its build requires.
#pragma once
#include <cstdint>

// The first words of the kit's banner, which name the build.
const char* KitBannerWords();

// True when the back end works through a resident FOSSIL driver, which the
// PC must then have loaded.
bool SerialBackEndUsesFossilDriver();

// Whatever the back end must set up before the door kit starts (the UART
// build's port layer and UART layer); nothing in the FOSSIL build.
void SerialBackEndInit();

// At start-up, once the door files are read and the capture file is open:
// open the caller's line for the session from the door records in DoorState
// (or, for the FOSSIL build in a local session, only check for the driver).
// Ends the program with its message on failure.
void OpenSessionPort();

// Output: one character to the caller, as the build sends it (UART: waits for
// room at most 100 ticks, then queues; FOSSIL: transmit-with-wait, only while
// the send flag of the node configuration is 1).
void SessionSendChar(uint8_t ch);

// Input.
bool SessionCarrierPresent();
bool SessionCharReady();
uint8_t SessionReceiveChar();

// Shutdown: the port work before and after the door record is rewritten,
// each unless the session is local.
void SessionPortBeforeRecord();
void SessionPortAfterRecord();
// True when the build closes the capture file before the record is written
// (UART), false when after the port is released (FOSSIL).
bool CaptureClosedBeforeRecord();
