// The UART's registers as the program sees them: the divisor latch, the
// interrupt enable and identification registers, FIFO control, line and
// modem control and status, scratch; and the interrupt logic that drives
// the IRQ line through OUT2.
#include "platform/pc/uart_chip.h"

#include "platform/pc/machine.h"
#include "platform/pc/pic.h"

namespace pc::uart {
namespace {

constexpr uint8_t kDlab = 0x80;
constexpr uint8_t kIerMask = 0x0F;
constexpr uint8_t kIerReceived = 0x01;
constexpr uint8_t kIerTransmit = 0x02;
constexpr uint8_t kIerLine = 0x04;
constexpr uint8_t kIerModem = 0x08;

constexpr uint8_t kIirNone = 0x01;
constexpr uint8_t kIirModem = 0x00;
constexpr uint8_t kIirTransmit = 0x02;
constexpr uint8_t kIirReceived = 0x04;
constexpr uint8_t kIirLine = 0x06;
constexpr uint8_t kIirTimeout = 0x0C;

bool HasFifo(const Chip& c) { return c.type == ChipType::Uart16550 || c.type == ChipType::Uart16550A; }
bool HasScratch(const Chip& c) { return c.type != ChipType::Uart8250B; }

bool ReceivedDataPending(const Chip& c) {
  return c.fifo_on ? c.rx.Count() >= c.trigger : !c.rx.Empty();
}

// IIR bits 7-6 while the FIFO is on: 10 on the 16550, 11 on the 16550A.
uint8_t FifoBits(const Chip& c) {
  if (!c.fifo_on) return 0;
  return c.type == ChipType::Uart16550A ? 0xC0 : 0x80;
}

uint8_t ReadData(Chip& c, uint64_t now_ns) {
  if (!c.rx.Empty()) {
    c.rbr = c.rx.Pop();
    c.rx_activity_ns = now_ns;
    NoteInputQueued();
  }
  c.timeout_pending = false;
  return c.rbr;
}

void WriteData(Chip& c, uint8_t value, uint64_t now_ns) {
  // Without the FIFO a second character overwrites the holding register.
  if (!c.fifo_on) c.tx.Clear();
  c.tx.Push(value);  // a full FIFO drops it
  if (c.fifo_on && c.tx.Count() >= 2) c.tx_held_two = true;
  c.thre_pending = false;
  c.thre_due_ns = kNever;
  const bool answered = c.thre_owed;
  c.thre_owed = false;
  KickTransmitter(c, now_ns, answered);
}

void WriteInterruptEnable(Chip& c, uint8_t value) {
  c.ier = value & kIerMask;
  if (!(c.ier & kIerTransmit)) c.thre_owed = false;
  // Enabling the transmit interrupt while the holding register is empty
  // raises it at once, on every such write; while a lone character's delay
  // runs, the empty FIFO is not yet told to the interrupt logic.
  if ((c.ier & kIerTransmit) && c.tx.Empty() && c.thre_due_ns == kNever) c.thre_pending = true;
}

void WriteFifoControl(Chip& c, uint8_t value) {
  if (!HasFifo(c)) return;
  static constexpr uint8_t kTriggers[4] = {1, 4, 8, 14};
  const bool enable = (value & 0x01) != 0;
  const bool tx_had = !c.tx.Empty();
  const bool mode_changed = enable != c.fifo_on;
  if (mode_changed) {
    // Switching the FIFO mode empties both FIFOs.
    c.rx.Clear();
    c.tx.Clear();
    c.timeout_pending = false;
  }
  c.fifo_on = enable;
  if (enable) {
    if (value & 0x02) {
      c.rx.Clear();
      c.timeout_pending = false;
    }
    if (value & 0x04) c.tx.Clear();
    c.trigger = kTriggers[value >> 6];
  }
  if (tx_had && c.tx.Empty()) {
    c.thre_pending = true;
    c.tx_held_two = false;
  }
  // The first transmitter interrupt after a change of FCR0 is immediate.
  if (mode_changed) {
    c.tx_held_two = true;
    if (c.thre_due_ns != kNever) {
      c.thre_due_ns = kNever;
      c.thre_pending = true;
    }
  }
}

// PC16550D, FIFO interrupt mode, transmitter: the transmitter FIFO empty
// indication is delayed one character time less the last stop bit when
// there have not been two characters in the FIFO at once since the last
// THRE. A line without pace takes no time, so nothing is delayed on it.
bool DelaysTransmitterEmpty(const Chip& c) {
  return c.type == ChipType::Uart16550A && c.fifo_on && !c.tx_held_two && c.paced;
}

uint64_t BitTimeNs(const Chip& c) {
  const uint64_t divisor = c.divisor != 0 ? c.divisor : 65536;
  return 1000000000ULL * divisor / 115200ULL;
}

}  // namespace

bool ParseChipType(const std::string& name, ChipType* type) {
  if (name == "16550a") *type = ChipType::Uart16550A;
  else if (name == "16550") *type = ChipType::Uart16550;
  else if (name == "16450") *type = ChipType::Uart16450;
  else if (name == "8250b") *type = ChipType::Uart8250B;
  else return false;
  return true;
}

void ResetChip(Chip& c, uint64_t now_ns) {
  Chip fresh;
  fresh.type = c.type;
  fresh.com = c.com;
  fresh.base = c.base;
  fresh.irq = c.irq;
  fresh.source = c.source;
  fresh.link = c.link;
  fresh.rx_activity_ns = fresh.tsr_free_ns = fresh.wire_free_ns = now_ns;
  c = fresh;
}

bool Loopback(const Chip& c) { return (c.mcr & kMcrLoop) != 0; }

void TransmitterEmptied(Chip& c, uint64_t start_ns, uint64_t now_ns) {
  c.thre_owed = (c.ier & kIerTransmit) != 0;
  const bool delayed = DelaysTransmitterEmpty(c);
  c.tx_held_two = false;
  if (!delayed) {
    c.thre_due_ns = kNever;
    c.thre_pending = true;
    return;
  }
  c.thre_due_ns = start_ns + CharTimeNs(c) - BitTimeNs(c);
  TransmitterEmptyDue(c, now_ns);
}

void TransmitterEmptyDue(Chip& c, uint64_t now_ns) {
  if (c.thre_due_ns == kNever || now_ns < c.thre_due_ns) return;
  c.thre_due_ns = kNever;
  c.thre_pending = true;
}

uint8_t InterruptId(const Chip& c) {
  uint8_t id = kIirNone;
  if ((c.ier & kIerLine) && (c.line_errors & kLsrErrors)) id = kIirLine;
  else if ((c.ier & kIerReceived) && c.timeout_pending) id = kIirTimeout;
  else if ((c.ier & kIerReceived) && ReceivedDataPending(c)) id = kIirReceived;
  else if ((c.ier & kIerTransmit) && c.thre_pending) id = kIirTransmit;
  else if ((c.ier & kIerModem) && c.msr_deltas) id = kIirModem;
  return static_cast<uint8_t>(id | FifoBits(c));
}

uint8_t LineStatus(const Chip& c) {
  uint8_t lsr = c.line_errors;
  if (!c.rx.Empty()) lsr |= kLsrDataReady;
  if (c.tx.Empty()) {
    lsr |= kLsrThrEmpty;
    if (!c.tsr_busy) lsr |= kLsrTxEmpty;
  }
  return lsr;
}

// The PC's board passes the UART's interrupt to the IRQ line only while OUT2
// is on; in loop-back the chip's OUT2 pin is inactive, so nothing passes.
void UpdateIrq(Chip& c) {
  const uint8_t id = InterruptId(c);
  const bool held =
      ((id & 0x0F) == kIirTransmit || c.tx_batch_pumps < 0) && TransmitInterruptHeld(c, id);
  const bool pending = (id & 0x01) == 0 && !held;
  const bool high = pending && (c.mcr & kMcrOut2) && !Loopback(c);
  if (high == c.irq_high) return;
  c.irq_high = high;
  SetIrqLine(c.irq, c.source, high);
}

void SetModemInputs(Chip& c, uint8_t lines) {
  lines &= 0xF0;
  const uint8_t changed = c.msr_lines ^ lines;
  if (changed & 0x10) c.msr_deltas |= 0x01;  // CTS
  if (changed & 0x20) c.msr_deltas |= 0x02;  // DSR
  if ((c.msr_lines & 0x40) && !(lines & 0x40)) c.msr_deltas |= 0x04;  // ring ended
  if (changed & 0x80) c.msr_deltas |= 0x08;  // DCD
  c.msr_lines = lines;
}

size_t ReceiverRoom(const Chip& c) {
  if (c.fifo_on) return kFifoSize - c.rx.Count();
  return c.rx.Empty() ? 1 : 0;
}

void Receive(Chip& c, uint8_t byte, uint64_t now_ns) {
  if (ReceiverRoom(c) == 0) {
    c.line_errors |= kLsrOverrun;
    // Without the FIFO the new character replaces the unread one; a full
    // FIFO keeps what it holds and the new character is lost.
    if (!c.fifo_on) {
      c.rx.Clear();
      c.rx.Push(byte);
    }
  } else {
    c.rx.Push(byte);
  }
  c.rx_activity_ns = now_ns;
}

LineSetting CurrentLine(const Chip& c) {
  LineSetting line;
  const uint32_t divisor = c.divisor != 0 ? c.divisor : 65536;
  line.rate = 115200 / divisor;
  line.data_bits = static_cast<uint8_t>(5 + (c.lcr & 0x03));
  line.stop_bits = (c.lcr & 0x04) ? 2 : 1;
  if (!(c.lcr & 0x08)) line.parity = 'N';
  else if (c.lcr & 0x20) line.parity = (c.lcr & 0x10) ? 'S' : 'M';
  else line.parity = (c.lcr & 0x10) ? 'E' : 'O';
  return line;
}

uint64_t CharTimeNs(const Chip& c) {
  const uint64_t divisor = c.divisor != 0 ? c.divisor : 65536;
  const uint64_t data = 5 + (c.lcr & 0x03);
  uint64_t half_bits = 2 + 2 * data;  // start and data bits
  if (c.lcr & 0x08) half_bits += 2;  // parity
  // One stop bit, or two (one and a half with five data bits).
  half_bits += !(c.lcr & 0x04) ? 2 : data == 5 ? 3 : 4;
  return half_bits * 1000000000ULL * divisor / (2 * 115200ULL);
}

uint8_t ReadRegister(Chip& c, uint8_t reg, uint64_t now_ns) {
  const bool dlab = (c.lcr & kDlab) != 0;
  uint8_t value = 0xFF;
  switch (reg & 7) {
    case kData:
      value = dlab ? static_cast<uint8_t>(c.divisor & 0xFF) : ReadData(c, now_ns);
      break;
    case kInterruptEnable:
      value = dlab ? static_cast<uint8_t>(c.divisor >> 8) : c.ier;
      break;
    case kInterruptId:
      value = InterruptId(c);
      // Reading IIR answers the transmit interrupt only when it is the one
      // it reports.
      if ((value & 0x0F) == kIirTransmit) c.thre_pending = false;
      break;
    case kLineControl: value = c.lcr; break;
    case kModemControl: value = c.mcr; break;
    case kLineStatus:
      value = LineStatus(c);
      c.line_errors = 0;
      break;
    case kModemStatus:
      value = static_cast<uint8_t>(c.msr_lines | c.msr_deltas);
      c.msr_deltas = 0;
      break;
    case kScratch: value = HasScratch(c) ? c.scratch : 0xFF; break;
  }
  UpdateIrq(c);
  return value;
}

void WriteRegister(Chip& c, uint8_t reg, uint8_t value, uint64_t now_ns) {
  const bool dlab = (c.lcr & kDlab) != 0;
  switch (reg & 7) {
    case kData:
      if (dlab) c.divisor = static_cast<uint16_t>((c.divisor & 0xFF00) | value);
      else WriteData(c, value, now_ns);
      break;
    case kInterruptEnable:
      if (dlab) c.divisor = static_cast<uint16_t>((c.divisor & 0x00FF) | (value << 8));
      else WriteInterruptEnable(c, value);
      break;
    case kInterruptId: WriteFifoControl(c, value); break;
    case kLineControl:
      c.lcr = value;
      LineChanged(c, now_ns);
      break;
    case kModemControl:
      c.mcr = value & 0x1F;
      ModemControlChanged(c, now_ns);
      break;
    case kLineStatus:
    case kModemStatus:
      break;  // the status registers are read-only
    case kScratch:
      if (HasScratch(c)) c.scratch = value;
      break;
  }
  UpdateIrq(c);
}

}  // namespace pc::uart
