// The port layer: the bottom of the UART build's serial code, shared by every
// device layer. The one status word, the table of open ports with the exit
// handler that closes what is still open when the program ends, the error
// routine, and the port operations written once on top of the device
// operations. Every operation reports through PortStatus and returns; none
// ends the program.
#pragma once
#include <cstdint>

#include "serial/port/device_ops.h"
#include "serial/port/port_record.h"
#include "serial/port/tick_timer.h"

constexpr int kOpenPortEntries = 36;

extern uint16_t PortStatus;
// Entry k (1 to 36) is OpenPorts[k - 1]; nullptr when free.
extern PortRecord* OpenPorts[kOpenPortEntries];

// Once, from the main block, before the device layer's start-up: the null
// device in every entry of DeviceOps, an empty table of open ports, and the
// exit handler on the program's exit chain.
void PortLayerInit();

// The device layers' error routine: PortStatus := code (a reported code, so
// base + 10000), then the port's error hook when one is set.
void ReportError(PortRecord* port, uint16_t code);
// The error hook and abort check a port gets at opening.
void DefaultErrorHook(uint32_t data, uint16_t& code);
bool DefaultAbortCheck();

// The operations below are the port layer's own.
uint16_t SetDTR(PortRecord* port, bool on);
uint16_t SetRTS(PortRecord* port, bool on);
// The carrier as the interrupt handler last saw it on a modem-status
// interrupt; no register is read.
bool CarrierPresent(PortRecord* port);
// Clears the given option bits; SlavePic is kept.
void ClearPortOptions(PortRecord* port, uint16_t mask);
bool OutputReady(PortRecord* port);
// Waits until the transmit queue is empty or the ticks have passed
// (PortTimeout reported).
uint16_t DrainOutput(PortRecord* port, uint16_t ticks);
uint8_t ModemStatusAndClear(PortRecord* port, uint8_t keep_mask);
uint16_t OutputFree(PortRecord* port);

// The device operations as callers use them, each through its DeviceOps
// entry; those that set PortStatus return it.
void SetPortResources(int8_t number, uint16_t base, uint8_t irq, uint8_t vector);
uint16_t OpenPort(PortRecord*& port, uint8_t number, uint16_t in_size, uint16_t out_size);
uint16_t OpenPortFull(PortRecord*& port, uint8_t number, uint32_t rate, uint8_t parity,
                      uint8_t data_bits, uint8_t stop_bits, uint16_t in_size, uint16_t out_size,
                      uint16_t options);
uint16_t ClosePort(PortRecord*& port);
uint16_t SetLineParams(PortRecord* port, uint32_t rate, uint8_t parity, uint8_t data_bits,
                       uint8_t stop_bits);
uint16_t GetLineParams(PortRecord* port, uint32_t& rate, uint8_t& parity, uint8_t& data_bits,
                       uint8_t& stop_bits, bool from_hardware);
uint16_t SetModem(PortRecord* port, bool dtr, bool rts);
uint16_t GetModem(PortRecord* port, bool& dtr, bool& rts);
uint16_t SendChar(PortRecord* port, uint8_t ch);
uint16_t ReceiveChar(PortRecord* port, uint8_t& ch);
uint16_t PeekChar(PortRecord* port, uint8_t& ch, uint16_t position);
bool CharReady(PortRecord* port);
bool TransmitReady(PortRecord* port);
uint16_t SendBreak(PortRecord* port);
uint8_t GetLineStatus(PortRecord* port);
uint8_t GetModemStatus(PortRecord* port);
void BufferStatus(PortRecord* port, uint16_t& in_free, uint16_t& out_free, uint16_t& in_used,
                  uint16_t& out_used);
void FlushQueues(PortRecord* port, bool receive, bool transmit);
uint16_t SetHardwareFlow(PortRecord* port, bool enable, uint16_t stop_level,
                         uint16_t resume_level, uint16_t options);
uint8_t HardwareFlowState(PortRecord* port);
uint16_t SetSoftwareFlow(PortRecord* port, bool enable, uint16_t xoff_level, uint16_t xon_level,
                         uint8_t options);
uint8_t SoftwareFlowState(PortRecord* port);
void SetFlowChars(PortRecord* port, uint8_t xon, uint8_t xoff, bool resume);
