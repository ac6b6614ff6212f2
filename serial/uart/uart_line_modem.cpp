// The UART layer's line and modem control: the rate and character format,
// DTR and RTS, the line and modem status, and the break. The divisor latch is
// open only with interrupts off, since registers 0 and 1 are the divisor
// while it is open and the handler would read and write the wrong ones.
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

constexpr uint32_t kClockRate = 115200;  // the line rate at divisor 1
constexpr uint32_t kSlowestRate = 110;
constexpr int kTransmitterPolls = 30000;

// Line control bits by parity code 0 to 4 (none, odd, even, mark, space).
constexpr uint8_t kParityBits[5] = {0x00, 0x08, 0x18, 0x28, 0x38};
// Parity code by line control bits 5-3.
constexpr uint8_t kParityCodes[8] = {0, 1, 0, 2, 0, 3, 0, 4};

// A format the tables have no entry for keeps the nearest one the UART can
// run: no parity, 8 data bits, 1 stop bit for what is beyond the tables.
uint8_t FormatBits(uint8_t parity, uint8_t data_bits, uint8_t stop_bits) {
  const uint8_t p = parity <= 4 ? kParityBits[parity] : 0x00;
  const uint8_t d = data_bits >= 5 && data_bits <= 8 ? static_cast<uint8_t>(data_bits - 5) : 3;
  const uint8_t s = stop_bits == 2 ? 0x04 : 0x00;
  return static_cast<uint8_t>(p | d | s);
}

void WaitFor(const PortRecord* port, uint8_t lsr_bit) {
  while ((In(port, uart_reg::LineStatus) & lsr_bit) == 0) {
  }
}

}  // namespace

namespace uart {

void SetLineParams(PortRecord* port, uint32_t rate, uint8_t parity, uint8_t data_bits,
                   uint8_t stop_bits) {
  PortStatus = PortOk;
  if (rate != 0) {
    if (rate < kSlowestRate || rate > kClockRate) {
      ReportError(port, PortBadRate + kReportedCode);
      return;
    }
    const uint16_t divisor = static_cast<uint16_t>(kClockRate / rate);
    const uint16_t flags = pc::SaveFlagsAndDisable();
    Out(port, uart_reg::LineControl, LcrDivisorLatch);
    Out(port, uart_reg::Data, static_cast<uint8_t>(divisor & 0xFF));
    Out(port, uart_reg::InterruptEnable, static_cast<uint8_t>(divisor >> 8));
    Out(port, uart_reg::LineControl, port->LineControl);
    pc::RestoreFlags(flags);
    port->Rate = rate;
  }
  port->LineControl = FormatBits(parity, data_bits, stop_bits);
  Out(port, uart_reg::LineControl, port->LineControl);
  port->Parity = parity <= 4 ? parity : 0;
  port->DataBits = data_bits >= 5 && data_bits <= 8 ? data_bits : 8;
  port->StopBits = stop_bits == 2 ? 2 : 1;
  if (rate != 0) {
    port->LineStatus = In(port, uart_reg::LineStatus);
    port->ModemStatus = In(port, uart_reg::ModemStatus);
    In(port, uart_reg::Data);
    In(port, uart_reg::InterruptId);
  }
}

// From the hardware the transmitter is let finish first (bounded), since the
// divisor latch is opened to read the rate.
void GetLineParams(PortRecord* port, uint32_t& rate, uint8_t& parity, uint8_t& data_bits,
                   uint8_t& stop_bits, bool from_hardware) {
  PortStatus = PortOk;
  if (from_hardware) {
    const uint16_t flags = pc::SaveFlagsAndDisable();
    for (int i = 0; i < kTransmitterPolls; ++i) {
      if (In(port, uart_reg::LineStatus) & LsrTransmitterEmpty) break;
    }
    const uint8_t lcr = In(port, uart_reg::LineControl);
    Out(port, uart_reg::LineControl, LcrDivisorLatch);
    const uint8_t low = In(port, uart_reg::Data);
    const uint8_t high = In(port, uart_reg::InterruptEnable);
    Out(port, uart_reg::LineControl, lcr);
    pc::RestoreFlags(flags);
    const uint16_t divisor = static_cast<uint16_t>(low | (high << 8));
    port->Rate = divisor == 0 ? kClockRate : kClockRate / divisor;
    port->DataBits = static_cast<uint8_t>((lcr & 3) + 5);
    port->StopBits = (lcr & 0x04) ? 2 : 1;
    port->Parity = kParityCodes[(lcr >> 3) & 7];
  }
  rate = port->Rate;
  parity = port->Parity;
  data_bits = port->DataBits;
  stop_bits = port->StopBits;
}

// OUT2 stays on: it connects the UART's interrupt line to the controller.
void SetModem(PortRecord* port, bool dtr, bool rts) {
  PortStatus = PortOk;
  port->ModemControl = static_cast<uint8_t>(McrOut2 | (dtr ? McrDtr : 0) | (rts ? McrRts : 0));
  Out(port, uart_reg::ModemControl, port->ModemControl);
}

void GetModem(PortRecord* port, bool& dtr, bool& rts) {
  PortStatus = PortOk;
  port->ModemControl = In(port, uart_reg::ModemControl);
  dtr = (port->ModemControl & McrDtr) != 0;
  rts = (port->ModemControl & McrRts) != 0;
}

uint8_t GetLineStatus(PortRecord* port) {
  port->LineStatus = In(port, uart_reg::LineStatus);
  return port->LineStatus;
}

// The copy the interrupt handler keeps; no register is read.
uint8_t GetModemStatus(PortRecord* port) { return port->ModemStatus; }

// The break lasts while a 0 character is shifted out.
void SendBreak(PortRecord* port) {
  PortStatus = PortOk;
  const uint8_t lcr = In(port, uart_reg::LineControl);
  const uint16_t flags = pc::SaveFlagsAndDisable();
  WaitFor(port, LsrHoldingEmpty);
  Out(port, uart_reg::Data, 0);
  WaitFor(port, LsrHoldingEmpty);
  Out(port, uart_reg::LineControl, lcr | LcrBreak);
  WaitFor(port, LsrTransmitterEmpty);
  Out(port, uart_reg::LineControl, lcr);
  pc::RestoreFlags(flags);
}

}  // namespace uart
