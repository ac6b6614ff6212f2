// The UART's line side: characters between the chip and the link (or, in
// loop-back, from the transmitter to the receiver), timed at the line rate
// when the link asks for pace; the carrier and the modem lines; and what
// the link and the trace are told of the line setting and DTR and RTS.
#include "platform/pc/uart_chip.h"

#include "platform/pc/device_state.h"
#include "platform/pc/machine.h"

namespace pc::uart {
namespace {

// A new line setting that no character has used yet is told to the link
// once it has stood this long, so that the steps of one reprogramming
// (divisor, then the old format, then the new one) are told as one change.
constexpr uint64_t kLineSettleNs = 10000000;

std::string Bit(bool on) { return on ? "1" : "0"; }

void TraceLine(const Chip& c) {
  const LineSetting& l = c.line_told;
  Trace(ComName(c) + " line " + std::to_string(l.rate) + " " + std::to_string(l.data_bits) +
        l.parity + std::to_string(l.stop_bits));
}

void TraceModemLines(const Chip& c) {
  Trace(ComName(c) + " dtr " + Bit(c.link_dtr) + " rts " + Bit(c.link_rts));
}

void TraceCarrier(const Chip& c) { Trace(ComName(c) + " carrier " + Bit(c.carrier)); }

// The modem inputs: the link's, or in loop-back the chip's own outputs
// (RTS to CTS, DTR to DSR, OUT1 to RI, OUT2 to DCD).
uint8_t ModemInputs(const Chip& c) {
  if (!Loopback(c)) return c.link_inputs;
  uint8_t lines = 0;
  if (c.mcr & kMcrRts) lines |= 0x10;
  if (c.mcr & kMcrDtr) lines |= 0x20;
  if (c.mcr & kMcrOut1) lines |= 0x40;
  if (c.mcr & kMcrOut2) lines |= 0x80;
  return lines;
}

// One look at the link's modem lines: CTS, DSR, RI and DCD together. The
// carrier is DCD; only its changes are traced.
void LookAtLink(Chip& c) {
  c.link_inputs = static_cast<uint8_t>(c.link->ModemInputs() & 0xF0);
  c.carrier = (c.link_inputs & SerialLink::kDcd) != 0;
}

void WatchModemLines(Chip& c) {
  const bool had_carrier = c.carrier;
  LookAtLink(c);
  if (c.carrier != had_carrier) {
    TraceCarrier(c);
  }
  SetModemInputs(c, ModemInputs(c));
}

// A line setting that is about to be used is told first.
void LineUsed(Chip& c) {
  if (c.line_change_pending && !(c.lcr & 0x80)) CommitLine(c);
}

// How far back the transmitter's schedule is kept when the emulation comes
// late (one timer tick): the PC's processor is taken to be as fast as the
// line needs, so the host's own delays do not idle the line.
constexpr uint64_t kTransmitCatchUpNs = 54925000;

// Where a received character that follows another on the wire starts:
// right after it when the emulation saw the end of the one before in time
// (less than a character late), else now. A late pump thus never delivers
// a burst that would overrun the receiver.
uint64_t NextReceiveStart(uint64_t free_ns, bool follows, uint64_t now_ns, uint64_t char_ns) {
  if (follows && free_ns <= now_ns && now_ns - free_ns < char_ns) return free_ns;
  return now_ns;
}

// Where a transmitted character starts: right after the one before when it
// was waiting for the shift register, or when it answers the transmit
// interrupt that the end of the one before raised (so it would have been
// there in time had the program been served in time); else now.
uint64_t NextTransmitStart(uint64_t free_ns, bool follows, uint64_t now_ns) {
  if (follows && free_ns <= now_ns && now_ns - free_ns <= kTransmitCatchUpNs) return free_ns;
  return now_ns;
}

// The shift register's character leaves: looped back, to the link, or into
// a line without carrier, where nobody hears it. One shifted out while the
// break bit holds the line at space is part of the break, not a character.
// false when the link cannot take it now.
bool Deliver(Chip& c, uint64_t at_ns) {
  const bool breaking = (c.lcr & 0x40) != 0;
  if (Loopback(c)) {
    Receive(c, breaking ? 0 : c.tsr_byte, at_ns);
    if (breaking) c.line_errors |= kLsrBreak;
    return true;
  }
  if (!c.carrier || breaking) return true;
  return c.link->Write(&c.tsr_byte, 1) == 1;
}

// The moment `ns` passed while the machine slept in its latest wait, and
// that wait may have lasted longer for the batching of the line than the
// program would have waited (no more than kPacedLateNs before now).
bool SleptThrough(const Chip& c, uint64_t ns, uint64_t now_ns) {
  return c.rest_from_ns <= ns && ns <= c.woke_ns && now_ns <= ns + kPacedLateNs;
}

// `answered`: the character just written answers a transmit interrupt.
void AdvanceTransmitter(Chip& c, uint64_t now_ns, bool answered) {
  const bool paced = c.paced;
  for (;;) {
    bool freed = false;
    if (c.tsr_busy) {
      if (paced && now_ns < c.tsr_done_ns) return;
      if (!Deliver(c, paced ? c.tsr_done_ns : now_ns)) {
        c.tsr_held = true;
        return;
      }
      // A character the link held back left only now.
      c.tsr_free_ns = paced && !c.tsr_held ? c.tsr_done_ns : now_ns;
      c.tx_done_in_batch = paced && !c.tsr_held && SleptThrough(c, c.tsr_done_ns, now_ns);
      c.tsr_busy = c.tsr_held = false;
      freed = true;
    }
    if (c.tx.Empty()) return;
    LineUsed(c);
    c.tsr_byte = c.tx.Pop();
    c.tsr_busy = true;
    // Only a paced line keeps time (the division is not free).
    uint64_t start_ns = now_ns;
    if (paced) {
      // A line that ran dry while the program slept in a wait that the
      // batching of the line made longer: the program would have written
      // this character then.
      const bool slept = c.tx_done_in_batch && SleptThrough(c, c.tsr_free_ns, now_ns);
      start_ns = NextTransmitStart(c.tsr_free_ns, freed || answered || slept, now_ns);
      if (start_ns != c.tsr_free_ns) c.tx_stream_ns = start_ns;
      c.tsr_done_ns = start_ns + CharTimeNs(c);
    }
    if (c.tx.Empty()) TransmitterEmptied(c, start_ns, now_ns);
    answered = false;
  }
}

// The program takes received characters in its interrupt handler, which
// would have run for each at its time.
bool ReceivedByInterrupt(const Chip& c) { return (c.ier & 0x01) && (c.mcr & kMcrOut2); }

// Paced: one character at a time comes over the wire and is in the receiver
// a character time after it started; one that finds the receiver full is an
// overrun. For a program that takes them in its interrupt handler,
// characters that came while the machine slept for a batch come back to
// back, each once the one before it has room: the handler would have taken
// every one at its time.
void ReceivePaced(Chip& c, uint64_t now_ns) {
  bool delivered = false;
  for (;;) {
    if (!c.wire_busy) {
      uint8_t byte = 0;
      if (c.link->Read(&byte, 1) != 1) return;
      LineUsed(c);
      const uint64_t char_ns = CharTimeNs(c);
      const bool slept =
          c.rx_done_in_batch && ReceivedByInterrupt(c) && SleptThrough(c, c.wire_free_ns, now_ns);
      c.wire_byte = byte;
      c.wire_busy = true;
      const uint64_t start =
          slept ? c.wire_free_ns : NextReceiveStart(c.wire_free_ns, delivered, now_ns, char_ns);
      if (start != c.wire_free_ns) c.rx_stream_ns = start;
      c.wire_due_ns = start + char_ns;
    }
    if (now_ns < c.wire_due_ns) return;
    const bool in_batch = ReceivedByInterrupt(c) && SleptThrough(c, c.wire_due_ns, now_ns);
    if (ReceiverRoom(c) == 0 && in_batch) return;
    Receive(c, c.wire_byte, c.wire_due_ns);
    c.wire_free_ns = c.wire_due_ns;
    c.rx_done_in_batch = in_batch;
    c.wire_busy = false;
    delivered = true;
  }
}

// Without pace the link's bytes enter as fast as the receiver has room, so
// none is lost to the emulation.
void ReceiveAtOnce(Chip& c, uint64_t now_ns) {
  for (size_t room = ReceiverRoom(c); room > 0; room = ReceiverRoom(c)) {
    uint8_t bytes[kFifoSize];
    const size_t got = c.link->Read(bytes, room);
    if (got == 0) return;
    LineUsed(c);
    for (size_t i = 0; i < got; ++i) Receive(c, bytes[i], now_ns);
  }
}

void CheckTimeout(Chip& c, uint64_t now_ns) {
  if (!c.fifo_on || c.rx.Empty() || c.timeout_pending) return;
  if (now_ns >= c.rx_activity_ns + 4 * CharTimeNs(c)) c.timeout_pending = true;
}

}  // namespace

std::string ComName(const Chip& c) { return "COM" + std::to_string(c.com); }

// A character on an unpaced line leaves for the link the moment it is
// written, and the holding register is empty again at once, so a driver
// that sends one character per transmit interrupt would take an interrupt
// (a dozen port accesses) for every character. Instead the interrupt is
// kept off the IRQ line for a few pumps while the program goes on queuing
// output, then one interrupt sends what gathered, the handler writing
// character after character while IIR reports the holding register empty.
// The characters and their order are the same; only the driver's queue
// holds a few of them for a moment. The hold ends early at every wait and
// before any other register access than the transmitter's own, so that
// the queue has gone out before the program changes the line.
constexpr int kTransmitBatchPumps = 256;

bool TransmitInterruptHeld(Chip& c, uint8_t id) {
  if ((id & 0x0F) != 0x02) {
    if (c.tx_batch_pumps < 0) c.tx_batch_pumps = 0;  // answered: the next one is held
    return false;
  }
  // A modem status change waiting behind it is not held up.
  if ((c.ier & 0x08) && c.msr_deltas) return false;
  if (c.tx_batch_pumps > 0) return true;
  if (c.tx_batch_pumps < 0 || c.irq_high || Loopback(c) || c.paced) return false;
  c.tx_batch_pumps = kTransmitBatchPumps;
  return true;
}

void PumpTransmitBatch(Chip& c, bool release) {
  if (c.tx_batch_pumps <= 0) return;
  if (release || --c.tx_batch_pumps == 0) {
    c.tx_batch_pumps = -1;
    UpdateIrq(c);
  }
}

void StartWire(Chip& c, uint64_t now_ns) {
  // The link is as the BBS left it; it hears of the line and the modem
  // lines only when the program changes them.
  LookAtLink(c);
  c.paced = c.link->Paced();
  c.msr_lines = ModemInputs(c);
  c.msr_deltas = 0;
  c.line_told = CurrentLine(c);
  c.link_dtr = (c.mcr & kMcrDtr) != 0;
  c.link_rts = (c.mcr & kMcrRts) != 0;
  c.tsr_free_ns = c.wire_free_ns = c.rx_activity_ns = now_ns;
  TraceLine(c);
  TraceModemLines(c);
  TraceCarrier(c);
}

void ServiceChip(Chip& c, uint64_t now_ns) {
  c.paced = c.link->Paced();
  WatchModemLines(c);
  if (c.line_change_pending && !(c.lcr & 0x80) && now_ns >= c.line_change_ns + kLineSettleNs)
    CommitLine(c);
  // In loop-back the receiver hears only the transmitter; the link's bytes
  // wait in the link.
  if (!Loopback(c)) {
    if (c.paced) ReceivePaced(c, now_ns);
    else ReceiveAtOnce(c, now_ns);
  }
  AdvanceTransmitter(c, now_ns, false);
  TransmitterEmptyDue(c, now_ns);
  CheckTimeout(c, now_ns);
  UpdateIrq(c);
}

// The write of the data register that called this ends with UpdateIrq.
void KickTransmitter(Chip& c, uint64_t now_ns, bool answered) {
  AdvanceTransmitter(c, now_ns, answered);
}

void ModemControlChanged(Chip& c, uint64_t) {
  SetModemInputs(c, ModemInputs(c));
  // In loop-back the chip's modem control outputs are inactive on the line
  // (they loop to its inputs inside); DTR and RTS come back as the register
  // holds them when loop-back ends.
  const bool dtr = !Loopback(c) && (c.mcr & kMcrDtr) != 0;
  const bool rts = !Loopback(c) && (c.mcr & kMcrRts) != 0;
  if (dtr == c.link_dtr && rts == c.link_rts) return;
  c.link_dtr = dtr;
  c.link_rts = rts;
  c.link->SetModemLines(dtr, rts);  // dropping DTR hangs up
  TraceModemLines(c);
}

void LineChanged(Chip& c, uint64_t now_ns) {
  if (c.lcr & 0x80) return;  // the divisor latch is open: a change under way
  if (CurrentLine(c) == c.line_told) {
    c.line_change_pending = false;
    return;
  }
  c.line_change_pending = true;
  c.line_change_ns = now_ns;
}

void CommitLine(Chip& c) {
  c.line_change_pending = false;
  const LineSetting line = CurrentLine(c);
  if (line == c.line_told) return;
  c.line_told = line;
  c.link->SetLine(line.rate, line.data_bits, line.parity, line.stop_bits);
  TraceLine(c);
}

uint64_t NextDueNs(const Chip& c, uint64_t now_ns, bool batched) {
  uint64_t due = kNever;
  auto consider = [&](uint64_t at) {
    if (at < due) due = at < now_ns ? now_ns : at;
  };
  const bool paced = c.link->Paced();
  // The transmitter's batch: its first character has waited for it;
  // the catch-up of the transmitter and the handler's writes then send all
  // whose time has come.
  if (paced && c.tsr_busy && !c.tsr_held)
    consider(c.tsr_done_ns + (batched ? PacedBatchWaitNs(c.tx_stream_ns, c.tsr_done_ns) : 0));
  // The receiver's batch likewise, for a program that takes the characters
  // in its handler (one that polls needs each at its time); a character
  // held for room in the receiver waits for the program, at most until it
  // would overrun.
  if (paced && c.wire_busy && !Loopback(c)) {
    if (ReceiverRoom(c) == 0 && c.wire_due_ns <= now_ns)
      consider(c.wire_free_ns + kPacedBatchNs);
    else
      consider(c.wire_due_ns + (batched && ReceivedByInterrupt(c)
                                    ? PacedBatchWaitNs(c.rx_stream_ns, c.wire_due_ns)
                                    : 0));
  }
  consider(c.thre_due_ns);
  if (c.fifo_on && !c.rx.Empty() && !c.timeout_pending)
    consider(c.rx_activity_ns + 4 * CharTimeNs(c));
  if (c.line_change_pending && !(c.lcr & 0x80)) consider(c.line_change_ns + kLineSettleNs);
  // A held transmitter interrupt is due at once: a wait ends its hold.
  if (c.tx_batch_pumps > 0) consider(now_ns);
  return due;
}

size_t CharactersToSend(const Chip& c) { return c.tx.Count() + (c.tsr_busy ? 1 : 0); }

}  // namespace pc::uart
