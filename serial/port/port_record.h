// The record of an open port, the status codes and option bits, and the
// saved state of a UART: what every layer of the UART build's serial code
// shares. A port record and its two queues live on the program's heap; the
// queue pointers point into the heap blocks (the far pointers of the record).
#pragma once
#include <cstdint>

#include "platform/pc/interrupts.h"

struct PortRecord;

// Status codes in PortStatus. Codes reported through ReportError carry
// kReportedCode more than their base value.
constexpr uint16_t kReportedCode = 10000;
constexpr uint16_t PortOk = 0;
constexpr uint16_t PortNoMemory = 8;
constexpr uint16_t PortNoFreeSlot = 2900;
constexpr uint16_t PortOverrun = 2901;
constexpr uint16_t PortParityError = 2902;
constexpr uint16_t PortFramingError = 2903;
constexpr uint16_t PortOverflow = 2921;
constexpr uint16_t PortEmpty = 2922;
constexpr uint16_t PortTimeout = 2923;
constexpr uint16_t PortAborted = 2926;
constexpr uint16_t PortBadSize = 8901;
constexpr uint16_t PortBadRate = 8903;
constexpr uint16_t PortBadArgument = 8904;
constexpr uint16_t PortNoDevice = 8905;
constexpr uint16_t PortNoUart = 8906;

// Option bits of PortRecord::Options.
constexpr uint16_t kDefaultOptionBits = 1 | 2 | 4;
constexpr uint16_t RestoreOnClose = 16;
constexpr uint16_t DropModemOnClose = 32;
constexpr uint16_t RaiseModemOnOpen = 64;
constexpr uint16_t SlavePic = 4096;
constexpr uint16_t kOpenOptions = kDefaultOptionBits | RestoreOnClose | DropModemOnClose |
                                  RaiseModemOnOpen;  // 119

// The ticks of one day on the BIOS clock.
constexpr uint32_t kTicksInADay = 0x1800B0;

// A UART's registers and interrupt vector as found when a port is opened.
struct UartState {
  uint8_t InterruptEnable = 0;
  uint8_t ModemControl = 0;
  uint8_t LineControl = 0;
  uint8_t DivisorLow = 0;
  uint8_t DivisorHigh = 0;
  uint8_t FifoState = 0;  // the interrupt identification, kept for a 16550A only
  pc::InterruptProc Vector = pc::kBiosDefault;
};

using PortDoneProc = void (*)(PortRecord*& port);
using PortErrorHook = void (*)(uint32_t data, uint16_t& code);
using PortAbortCheck = bool (*)();

struct PortRecord {
  uint16_t BaseAddress;
  uint16_t Options;
  uint16_t InSize;
  uint16_t InCount;
  uint16_t OutSize;
  uint16_t OutCount;
  uint16_t OverflowCount;
  uint16_t XoffLevel;
  uint16_t XonLevel;
  uint16_t StopLevel;
  uint16_t ResumeLevel;
  uint32_t Rate;
  uint8_t* InBuffer;
  uint8_t* InHead;
  uint8_t* InTail;
  uint8_t* InEnd;
  uint8_t* OutBuffer;
  uint8_t* OutHead;
  uint8_t* OutTail;
  uint8_t* OutEnd;
  uint8_t PortNumber;
  uint8_t Vector;
  uint8_t Irq;
  uint8_t IerValue;
  uint8_t TableEntry;
  uint8_t IsrSlot;
  uint8_t ModemStatus;
  uint8_t ModemControl;
  uint8_t LineStatus;
  uint8_t LineControl;
  uint8_t SoftFlow;
  bool RemoteXoff;
  bool XoffSent;
  uint8_t XonChar;
  uint8_t XoffChar;
  bool TxIdle;
  bool TxIntOn;
  bool Is8250B;
  uint8_t Parity;
  uint8_t DataBits;
  uint8_t StopBits;
  uint8_t TxBlocked;
  uint8_t LinesWanted;
  uint8_t LinesMask;
  uint8_t FlowLineLevels;
  uint8_t FlowLines;
  bool FlowStopped;
  PortDoneProc DoneProc;
  PortErrorHook ErrorHook;
  uint32_t ErrorHookData;
  PortAbortCheck AbortCheck;
  UartState SavedState;
};
