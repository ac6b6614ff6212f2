// The UART layer's interrupt handler and its two ring queues: every received
// character goes into the receive queue, the transmitter is fed from the
// transmit queue one transmit interrupt at a time, and the two kinds of flow
// control (XON/XOFF, and DTR/RTS against CTS/DSR) are carried out here.
//
// The handler moves only InHead and OutTail, the main program only InTail and
// OutHead; both change the counts. The handler runs with interrupts off, so
// the main program guards its multi-step changes of the transmit queue, and
// its clearing of LineStatus and OverflowCount, by turning them off too.
#include <cstddef>

#include "platform/pc/interrupts.h"
#include "platform/pc/io_ports.h"
#include "serial/port/port_layer.h"
#include "serial/uart/uart_layer.h"

using namespace uart_bits;

namespace {

uint8_t In(const PortRecord* port, uint16_t reg) {
  return pc::PortIn(static_cast<uint16_t>(port->BaseAddress + reg));
}
void Out(const PortRecord* port, uint16_t reg, uint8_t v) {
  pc::PortOut(static_cast<uint16_t>(port->BaseAddress + reg), v);
}

// The change bits of CTS, DSR and carrier stay until cleared; the trailing
// edge of ring and the line states are fresh from the register.
constexpr uint8_t kMsrKeptChanges = 0x0B;

constexpr uint8_t kSoftFlowSend = 1;  // send XOFF/XON as the receive queue fills
constexpr uint8_t kSoftFlowObey = 2;  // hold on XOFF from the other side

constexpr uint16_t kSmallestLevel = 10;
constexpr uint16_t kBadLevel = 8901 + kReportedCode;

void AdvanceIn(PortRecord* port, uint8_t*& at) {
  if (++at == port->InEnd) at = port->InBuffer;
}
void AdvanceOut(PortRecord* port, uint8_t*& at) {
  if (++at == port->OutEnd) at = port->OutBuffer;
}

void ModemStatusInterrupt(PortRecord* port) {
  const uint8_t msr = In(port, uart_reg::ModemStatus);
  port->ModemStatus = static_cast<uint8_t>(msr | (port->ModemStatus & kMsrKeptChanges));
  if (port->OutCount != 0) uart::TransmitNext(port);
}

void TransmitInterrupt(PortRecord* port) {
  port->TxIdle = true;
  port->LineStatus |= In(port, uart_reg::LineStatus);
  if (port->OutCount != 0 && port->TxBlocked == 0) {
    uart::TransmitNext(port);
  } else {
    Out(port, uart_reg::InterruptEnable, IerActive);
    port->TxIntOn = false;
  }
}

// One interrupt empties a whole FIFO: after each character the line status
// says whether another is waiting.
void ReceiveLoop(PortRecord* port, uint8_t iir) {
  for (;;) {
    const uint8_t c = In(port, uart_reg::Data);
    bool store = true;
    if (port->SoftFlow & kSoftFlowObey) {
      if (c == port->XoffChar) {
        port->RemoteXoff = true;
        store = false;
      } else if (c == port->XonChar) {
        port->RemoteXoff = false;
        if (port->OutCount != 0) uart::TransmitNext(port);
        store = false;
      }
    }
    if (store) {
      if ((port->SoftFlow & kSoftFlowSend) && port->InCount >= port->XoffLevel &&
          !port->XoffSent) {
        port->XoffSent = true;
        uart::SendNow(port, port->XoffChar);
      }
      if (port->FlowLines != 0 && port->InCount >= port->StopLevel && !port->FlowStopped) {
        port->ModemControl ^= port->FlowLines;
        port->FlowStopped = true;
        Out(port, uart_reg::ModemControl, port->ModemControl);
      }
      if (port->InCount < port->InSize) {
        *port->InHead = c;
        ++port->InCount;
        AdvanceIn(port, port->InHead);
      } else {
        ++port->OverflowCount;
      }
    }
    if ((iir & IirFifoBits) == 0) return;
    const uint8_t lsr = In(port, uart_reg::LineStatus);
    port->LineStatus |= lsr;
    if ((lsr & LsrDataReady) == 0) return;
  }
}

}  // namespace

namespace uart {

void InterruptHandler(PortRecord* port) {
  uint8_t iir = In(port, uart_reg::InterruptId);
  while ((iir & IirNonePending) == 0) {
    switch ((iir >> 1) & 3) {
      case 0:
        ModemStatusInterrupt(port);
        break;
      case 1:
        TransmitInterrupt(port);
        break;
      case 2:  // received data; the FIFO's character time-out too
        ReceiveLoop(port, iir);
        break;
      case 3:
        port->LineStatus |= In(port, uart_reg::LineStatus);
        break;
    }
    iir = In(port, uart_reg::InterruptId);
  }
  if (port->Options & SlavePic) pc::PortOut(pic::SlaveCommand, pic::EndOfInterrupt);
  pc::PortOut(pic::MasterCommand, pic::EndOfInterrupt);
  // Anything that became pending meanwhile raises the UART's line again, so
  // the edge-triggered controller sees a new request.
  if (!port->Is8250B) {
    const uint8_t ier = In(port, uart_reg::InterruptEnable);
    Out(port, uart_reg::InterruptEnable, 0);
    Out(port, uart_reg::InterruptEnable, ier);
  }
}

// With interrupts off: from the handler, or from SendChar's disabled section.
void TransmitNext(PortRecord* port) {
  if (((port->ModemStatus ^ port->LinesWanted) & port->LinesMask) != 0) {
    port->TxBlocked = 1;
    return;
  }
  if (port->SoftFlow & kSoftFlowObey) {
    port->TxBlocked = 2;
    if (port->RemoteXoff) return;
  }
  Out(port, uart_reg::InterruptEnable, IerTransmit);
  port->TxIntOn = true;
  SendNow(port, *port->OutTail);
  port->TxBlocked = 0;
  --port->OutCount;
  AdvanceOut(port, port->OutTail);
}

// With interrupts off from the look at the holding register to the write:
// ReceiveChar sends its XON from the main program, and a handler run in
// between could fill the register the look found empty. On a working UART
// the wait is at most one character time.
void SendNow(PortRecord* port, uint8_t ch) {
  const uint16_t flags = pc::SaveFlagsAndDisable();
  if (port->TxIntOn) port->TxIdle = false;
  while ((In(port, uart_reg::LineStatus) & LsrHoldingEmpty) == 0) {
  }
  Out(port, uart_reg::Data, ch);
  pc::RestoreFlags(flags);
}

void StartTransmit(PortRecord* port) {
  if (port->TxIdle) TransmitNext(port);
}

void SendChar(PortRecord* port, uint8_t ch) {
  PortStatus = PortOk;
  if (port->OutCount < port->OutSize) {
    const uint16_t flags = pc::SaveFlagsAndDisable();
    *port->OutHead = ch;
    ++port->OutCount;
    AdvanceOut(port, port->OutHead);
    StartTransmit(port);
    pc::RestoreFlags(flags);
  } else {
    ReportError(port, PortOverflow + kReportedCode);
  }
}

// The errors belong to the line since the last report, not to the character
// returned with them; one call reports one of them, overrun first, and the
// queue's overflow only when the line had none.
void ReceiveChar(PortRecord* port, uint8_t& ch) {
  PortStatus = PortOk;
  if (port->InCount == 0) {
    ch = 0xFF;
    ReportError(port, PortEmpty + kReportedCode);
    PortStatus = PortEmpty;
    return;
  }
  ch = *port->InTail;
  AdvanceIn(port, port->InTail);
  --port->InCount;

  uint16_t code = 0;
  if (port->LineStatus & LsrOverrun) {
    code = PortOverrun;
  } else if (port->LineStatus & LsrParity) {
    code = PortParityError;
  } else if (port->LineStatus & LsrFraming) {
    code = PortFramingError;
  }
  if (code != 0) {
    const uint16_t flags = pc::SaveFlagsAndDisable();
    port->LineStatus &= 0xF1;
    pc::RestoreFlags(flags);
  } else if (port->OverflowCount > 0) {
    code = PortOverflow;
    const uint16_t flags = pc::SaveFlagsAndDisable();
    port->OverflowCount = 0;
    pc::RestoreFlags(flags);
  }
  if (code != 0) ReportError(port, code + kReportedCode);

  if (port->FlowLines != 0 && port->FlowStopped && port->InCount < port->ResumeLevel) {
    port->ModemControl ^= port->FlowLines;
    Out(port, uart_reg::ModemControl, port->ModemControl);
    port->FlowStopped = false;
  }
  if (port->SoftFlow != 0 && port->XoffSent && port->InCount < port->XonLevel) {
    port->XoffSent = false;
    SendNow(port, port->XonChar);
  }
}

// Position 0 names no character: it is refused as an argument the call
// cannot use.
void PeekChar(PortRecord* port, uint8_t& ch, uint16_t position) {
  PortStatus = PortOk;
  if (position == 0) {
    ch = 0xFF;
    ReportError(port, PortBadArgument + kReportedCode);
  } else if (port->InCount < position) {
    ch = 0xFF;
    ReportError(port, PortEmpty + kReportedCode);
    PortStatus = PortEmpty;
  } else if (position > port->InSize) {
    ReportError(port, PortBadArgument + kReportedCode);
  } else {
    const size_t offset = static_cast<size_t>(port->InTail - port->InBuffer) + (position - 1u);
    ch = port->InBuffer[offset % port->InSize];
  }
}

bool CharReady(PortRecord* port) { return port->InCount > 0; }
bool TransmitReady(PortRecord* port) { return port->OutCount < port->OutSize; }

void BufferStatus(PortRecord* port, uint16_t& in_free, uint16_t& out_free, uint16_t& in_used,
                  uint16_t& out_used) {
  in_used = port->InCount;
  out_used = port->OutCount;
  in_free = static_cast<uint16_t>(port->InSize - in_used);
  out_free = static_cast<uint16_t>(port->OutSize - out_used);
}

void FlushQueues(PortRecord* port, bool receive, bool transmit) {
  if (receive) {
    uint16_t flags = pc::SaveFlagsAndDisable();
    port->InTail = port->InHead;
    port->InCount = 0;
    pc::RestoreFlags(flags);
    if (port->FlowStopped) {
      port->FlowStopped = false;
      if (port->FlowLines & McrDtr) {
        uart::SetModem(port, (port->FlowLineLevels & McrDtr) != 0, (port->ModemControl & McrRts) != 0);
      }
      if (port->FlowLines & McrRts) {
        uart::SetModem(port, (port->ModemControl & McrDtr) != 0, (port->FlowLineLevels & McrRts) != 0);
      }
    }
    if (port->SoftFlow != 0 && port->XoffSent) {
      port->XoffSent = false;
      uart::SendChar(port, port->XonChar);
    }
  }
  if (transmit) {
    const uint16_t flags = pc::SaveFlagsAndDisable();
    port->OutTail = port->OutHead;
    port->OutCount = 0;
    pc::RestoreFlags(flags);
  }
}

void SetHardwareFlow(PortRecord* port, bool enable, uint16_t stop_level, uint16_t resume_level,
                     uint16_t options) {
  PortStatus = PortOk;
  if (!enable) {
    port->FlowLines = 0;
    port->LinesMask = 0;
    return;
  }
  if (options == 0) {
    ReportError(port, PortBadArgument + kReportedCode);
    return;
  }
  if (stop_level < kSmallestLevel || stop_level > port->InSize || resume_level < kSmallestLevel ||
      resume_level > stop_level) {
    ReportError(port, kBadLevel);
    return;
  }
  constexpr uint8_t kDsr = 32, kCts = 16;
  port->LinesWanted = port->LinesMask = 0;
  if (options & 4) {
    port->LinesWanted |= kDsr;
    port->LinesMask |= kDsr;
    if (options & 64) port->LinesWanted &= static_cast<uint8_t>(~kDsr);
  }
  if (options & 8) {
    port->LinesWanted |= kCts;
    port->LinesMask |= kCts;
    if (options & 128) port->LinesWanted &= static_cast<uint8_t>(~kCts);
  }
  port->FlowLineLevels = port->FlowLines = 0;
  if (options & 1) {
    port->FlowLineLevels |= McrDtr;
    port->FlowLines |= McrDtr;
    if (options & 16) port->FlowLineLevels &= static_cast<uint8_t>(~McrDtr);
  }
  if (options & 2) {
    port->FlowLineLevels |= McrRts;
    port->FlowLines |= McrRts;
    if (options & 32) port->FlowLineLevels &= static_cast<uint8_t>(~McrRts);
  }
  port->StopLevel = stop_level;
  port->ResumeLevel = resume_level;
}

uint8_t HardwareFlowState(PortRecord* port) {
  if (port->FlowLines == 0 && port->LinesMask == 0) return 0;
  const bool held = port->TxBlocked == 1;
  const bool stopped = port->FlowStopped;
  if (held && stopped) return 4;
  if (stopped) return 3;
  if (held) return 2;
  return 1;
}

void SetSoftwareFlow(PortRecord* port, bool enable, uint16_t xoff_level, uint16_t xon_level,
                     uint8_t options) {
  PortStatus = PortOk;
  if (!enable) {
    port->SoftFlow = 0;
    return;
  }
  if ((options & kSoftFlowSend) &&
      (xoff_level < kSmallestLevel || xoff_level > port->InSize || xon_level < kSmallestLevel ||
       xon_level > xoff_level)) {
    ReportError(port, kBadLevel);
    return;
  }
  port->SoftFlow = options;
  port->XoffLevel = xoff_level;
  port->XonLevel = xon_level;
  port->RemoteXoff = false;
  port->XoffSent = false;
}

uint8_t SoftwareFlowState(PortRecord* port) {
  if (port->SoftFlow == 0) return 0;
  const bool held = port->RemoteXoff;
  const bool owed = port->XoffSent;
  if (held && owed) return 4;
  if (owed) return 3;
  if (held) return 2;
  return 1;
}

void SetFlowChars(PortRecord* port, uint8_t xon, uint8_t xoff, bool resume) {
  if (resume && port->RemoteXoff) {
    port->RemoteXoff = false;
    if (port->OutCount != 0) StartTransmit(port);
  }
  if (xon != xoff) {
    port->XonChar = xon;
    port->XoffChar = xoff;
  }
}

}  // namespace uart
