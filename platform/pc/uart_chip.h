// A UART of the 8250/16450/16550 family on one COM port: its eight
// registers, receiver and transmitter with their FIFOs, interrupt logic and
// modem lines, and the wire to the link the port is plugged into.
//
// uart_chip.cpp answers the registers, uart_wire.cpp moves characters
// between the chip and its link at the line's pace, uart_ports.cpp places
// the chips on the COM ports and wires them into the machine.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include "platform/pc/host_interfaces.h"

namespace pc::uart {

enum class ChipType { Uart8250B, Uart16450, Uart16550, Uart16550A };

// false when `name` (16550a, 16550, 16450, 8250b) names no chip.
bool ParseChipType(const std::string& name, ChipType* type);

constexpr size_t kFifoSize = 16;

// Register offsets from the base address.
enum Register : uint8_t {
  kData = 0,          // RBR / THR; DLL with DLAB
  kInterruptEnable = 1,  // IER; DLM with DLAB
  kInterruptId = 2,   // IIR on reading, FCR on writing
  kLineControl = 3,
  kModemControl = 4,
  kLineStatus = 5,
  kModemStatus = 6,
  kScratch = 7,
};

// Bits of the line status register.
constexpr uint8_t kLsrDataReady = 0x01;
constexpr uint8_t kLsrOverrun = 0x02;
constexpr uint8_t kLsrBreak = 0x10;
constexpr uint8_t kLsrErrors = 0x1E;  // overrun, parity, framing, break
constexpr uint8_t kLsrThrEmpty = 0x20;
constexpr uint8_t kLsrTxEmpty = 0x40;

// Bits of the modem control register.
constexpr uint8_t kMcrDtr = 0x01;
constexpr uint8_t kMcrRts = 0x02;
constexpr uint8_t kMcrOut1 = 0x04;
constexpr uint8_t kMcrOut2 = 0x08;
constexpr uint8_t kMcrLoop = 0x10;

// A byte queue of at most kFifoSize.
class Fifo {
 public:
  size_t Count() const { return count_; }
  bool Empty() const { return count_ == 0; }
  void Clear() { head_ = count_ = 0; }
  void Push(uint8_t b) {
    if (count_ == kFifoSize) return;
    data_[(head_ + count_) % kFifoSize] = b;
    ++count_;
  }
  uint8_t Pop() {
    const uint8_t b = data_[head_];
    head_ = (head_ + 1) % kFifoSize;
    --count_;
    return b;
  }

 private:
  uint8_t data_[kFifoSize] = {};
  size_t head_ = 0, count_ = 0;
};

// The line rate and character format, as the divisor and LCR make them.
struct LineSetting {
  uint32_t rate = 9600;
  uint8_t data_bits = 8;
  char parity = 'N';  // N, O, E, M (mark), S (space)
  uint8_t stop_bits = 1;
  friend bool operator==(const LineSetting&, const LineSetting&) = default;
};

struct Chip {
  // Where it sits.
  ChipType type = ChipType::Uart16550A;
  int com = 1;  // 1-based, for the trace
  uint16_t base = 0;
  int irq = 4;
  unsigned source = 0;  // its number on the IRQ lines
  SerialLink* link = nullptr;

  // Registers as the program set them.
  uint8_t ier = 0, lcr = 0x03, mcr = kMcrDtr | kMcrRts, scratch = 0;
  uint16_t divisor = 12;
  bool fifo_on = false;
  uint8_t trigger = 1;  // receiver FIFO trigger level

  // Receiver: what the program has not read yet (one character without
  // the FIFO), the last character read, the errors until LSR is read.
  Fifo rx;
  uint8_t rbr = 0;
  uint8_t line_errors = 0;
  uint64_t rx_activity_ns = 0;  // last character in or out, for the time-out
  bool timeout_pending = false;

  // Transmitter: the holding register (or FIFO) and the shift register.
  Fifo tx;
  bool tsr_busy = false;
  bool tsr_held = false;  // done, but the link has not taken it yet
  uint8_t tsr_byte = 0;
  uint64_t tsr_done_ns = 0;
  uint64_t tsr_free_ns = 0;  // when it last became free
  bool thre_pending = false;
  // The holding register emptied with the transmit interrupt enabled, and
  // the program has not written it since: its next character answers that
  // interrupt.
  bool thre_owed = false;
  // 16550A in FIFO mode: the transmit FIFO has held two characters at once
  // since the transmitter interrupt last came (or FCR0 changed since), and
  // when the transmitter interrupt that a lone character delays is due.
  bool tx_held_two = false;
  uint64_t thre_due_ns = kNever;

  // The paced receive wire: the character on its way in.
  bool wire_busy = false;
  uint8_t wire_byte = 0;
  uint64_t wire_due_ns = 0;
  uint64_t wire_free_ns = 0;

  // Modem status: inputs (bits 4-7) and the change bits (0-3).
  uint8_t msr_lines = 0;
  uint8_t msr_deltas = 0;

  // The link's modem lines when last looked at (bits 4-7), and its DCD.
  uint8_t link_inputs = 0;
  bool carrier = false;
  // What the link and the trace were last told.
  bool link_dtr = true, link_rts = true;
  LineSetting line_told;
  bool line_change_pending = false;
  uint64_t line_change_ns = 0;

  bool irq_high = false;
  // On an unpaced line the transmitter's interrupt waits this many more
  // pumps before it reaches the IRQ line (uart_wire.cpp); -1: it waited
  // and may reach it now.
  int tx_batch_pumps = 0;
  // The latest wait of the machine, as the chip was pumped after it: when
  // it began and ended (ns).
  uint64_t rest_from_ns = 0, woke_ns = 0;
  // The last character that left the transmitter, and the last that came
  // over the receive wire, were done while the machine slept for a batch.
  bool tx_done_in_batch = false, rx_done_in_batch = false;
  // Where the transmitter's and the receive wire's back-to-back runs began.
  uint64_t tx_stream_ns = 0, rx_stream_ns = 0;
  // The link's Paced(), as the latest service of the chip found it.
  bool paced = false;
  // Reads of LSR in a row that found it unchanged (a wait for the transmitter).
  int lsr_polls = 0;
  uint8_t lsr_last = 0;
};

// --- uart_chip.cpp: the registers ---

// As the BBS left it: divisor 12, LCR 03h, DTR and RTS raised, OUT2 off,
// IER 0, FIFO off, scratch 0; nothing received, nothing to send.
void ResetChip(Chip& c, uint64_t now_ns);
uint8_t ReadRegister(Chip& c, uint8_t reg, uint64_t now_ns);
void WriteRegister(Chip& c, uint8_t reg, uint8_t value, uint64_t now_ns);
// The value IIR reads now (without the effects of reading it).
uint8_t InterruptId(const Chip& c);
uint8_t LineStatus(const Chip& c);
bool Loopback(const Chip& c);
// Drive the IRQ line from the pending interrupts, OUT2 and loop-back.
void UpdateIrq(Chip& c);
// The modem inputs changed to `lines` (bits 4-7): the change bits follow.
void SetModemInputs(Chip& c, uint8_t lines);
// The transmit FIFO (or holding register) emptied: its last character went
// into the shift register, where it started at `start_ns`. The transmitter
// interrupt comes now, or a character time less its stop bit after the
// start (16550A FIFO mode, after a lone character).
void TransmitterEmptied(Chip& c, uint64_t start_ns, uint64_t now_ns);
// A delayed transmitter interrupt that is due by `now_ns` comes.
void TransmitterEmptyDue(Chip& c, uint64_t now_ns);
// A character arrived at the receiver (from the wire or looped back).
void Receive(Chip& c, uint8_t byte, uint64_t now_ns);
// Room in the receiver: the FIFO's, or the one receive register's.
size_t ReceiverRoom(const Chip& c);
LineSetting CurrentLine(const Chip& c);
// Nanoseconds a character takes on the line (start, data, parity, stop).
uint64_t CharTimeNs(const Chip& c);

// --- uart_wire.cpp: the link side ---

// Move what is due at `now_ns`: the modem lines, received characters, the
// transmitter; then the IRQ line.
void ServiceChip(Chip& c, uint64_t now_ns);
// The transmitter was given a character: act now (the caller then updates
// the IRQ line). `answered`: the program wrote it for the transmit
// interrupt the last character raised.
void KickTransmitter(Chip& c, uint64_t now_ns, bool answered);
// The modem control register changed: the link hears of DTR and RTS.
void ModemControlChanged(Chip& c, uint64_t now_ns);
// LCR or the divisor changed: the link and the trace hear of it once the
// line is used or has kept the new setting for a while.
void LineChanged(Chip& c, uint64_t now_ns);
void CommitLine(Chip& c);
// The next moment (ns) something is due on this chip, kNever for none.
// `batched`: for a wait of the machine, which may let the transmitter's
// characters gather into a batch (PacedBatchWaitNs); a program that polls the
// line status waits for the exact moment.
uint64_t NextDueNs(const Chip& c, uint64_t now_ns, bool batched = false);
// Whether the transmitter's interrupt, when `id` (what IIR reads now)
// reports it, is kept off the IRQ line for the moment: on an unpaced line
// the program's next characters are let gather in its queue, so that one
// interrupt sends them all.
bool TransmitInterruptHeld(Chip& c, uint8_t id);
// Count one pump of a held transmitter interrupt; at the last, or with
// `release`, it may reach the line.
void PumpTransmitBatch(Chip& c, bool release);
// The start state of the link side, traced ("COMn line", "dtr", "carrier").
void StartWire(Chip& c, uint64_t now_ns);
// Characters still in the transmit FIFO and shift register.
size_t CharactersToSend(const Chip& c);
std::string ComName(const Chip& c);

}  // namespace pc::uart
