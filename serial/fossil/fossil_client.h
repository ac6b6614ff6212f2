// The FOSSIL back end: thin calls to the resident FOSSIL driver, one
// interrupt 14h each. The back end keeps nothing but the port number; the
// driver owns the buffers and does all the waiting.
#pragma once
#include <cstdint>

constexpr uint8_t kNoFossilPort = 255;

// The 0-based port that transmit, receive and status use; kNoFossilPort
// while no driver answered for one.
extern uint8_t FossilPort;

// The line parameter byte of function 00h for a rate, data bits, parity
// letter and stop bits. False for a rate that has no code: the driver's
// rate is then left alone.
bool LineParamByte(uint32_t rate, uint8_t data_bits, uint8_t parity, uint8_t stop_bits,
                   uint8_t* byte);

// Function 04h: initialise the driver for `port`. True when a driver
// answered; FossilPort becomes the port, or kNoFossilPort.
bool OpenPort(uint8_t port);
// Function 00h for `port` (none for a rate without a code); FossilPort
// becomes the port.
void SetLineParams(uint8_t port, uint32_t rate, uint8_t parity, uint8_t data_bits,
                   uint8_t stop_bits);
// Function 01h: returns once the driver has taken the character.
void SendChar(uint8_t ch);
// Function 02h: returns once a character has come.
uint8_t ReceiveChar();
// Function 03h: received data available / carrier detect.
bool CharReady();
bool CarrierPresent();
// Function 08h: returns when the driver has sent all it holds.
void DrainOutput(uint8_t port);
// Function 05h: release the port; FossilPort becomes kNoFossilPort.
void ClosePort(uint8_t port);
