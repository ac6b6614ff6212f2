// The FOSSIL driver's ports and the movement of bytes between their buffers
// and the links they are plugged into.
#include "platform/pc/fossil_ports.h"

#include <algorithm>
#include <string>
#include "platform/pc/device_state.h"
#include "platform/pc/machine.h"
#include "platform/pc/timer.h"

namespace pc::fossil {
namespace {

FossilPortState ports[kComPorts];

uint64_t NowNs() { return ElapsedMicros() * 1000; }

std::string ComName(const FossilPortState& p) { return "COM" + std::to_string(p.com); }

void TraceLine(const FossilPortState& p) {
  Trace(ComName(p) + " line " + std::to_string(p.line.rate) + " " +
        std::to_string(p.line.data_bits) + p.line.parity + std::to_string(p.line.stop_bits));
}

void TraceModemLines(const FossilPortState& p) {
  Trace(ComName(p) + " dtr " + (p.dtr ? "1" : "0") + " rts " + (p.rts ? "1" : "0"));
}

void TraceCarrier(const FossilPortState& p) {
  Trace(ComName(p) + " carrier " + (p.carrier ? "1" : "0"));
}

// A line without carrier has nobody to send to: what is buffered is gone,
// so that no wait for the transmitter can last forever.
void WatchCarrier(FossilPortState& p) {
  bool carrier = p.link->Carrier();
  if (carrier != p.carrier) {
    p.carrier = carrier;
    TraceCarrier(p);
  }
  if (!p.carrier) {
    p.out.Clear();
    p.tx_busy = p.tx_held = false;
  }
}

void TransmitAtOnce(FossilPortState& p) {
  while (!p.out.Empty()) {
    size_t n = 0;
    const uint8_t* bytes = p.out.Contiguous(&n);
    size_t took = p.link->Write(bytes, n);
    p.out.Drop(took);
    if (took < n) return;  // the link holds the rest back
  }
}

// One character per character time. A character that is done leaves for the
// link; when the link cannot take it the transmitter is held until it can.
void TransmitPaced(FossilPortState& p, uint64_t now) {
  for (;;) {
    bool freed = false;
    if (p.tx_busy) {
      if (now < p.tx_done_ns) return;
      if (p.link->Write(&p.tx_byte, 1) != 1) {
        p.tx_held = true;
        return;
      }
      // A character that the link held back left only now.
      p.tx_free_ns = p.tx_held ? now : p.tx_done_ns;
      p.tx_held = false;
      p.tx_busy = false;
      freed = true;
    }
    if (p.out.Empty()) return;
    // Bytes that waited behind the one just done follow it back to back; a
    // byte given to an idle transmitter starts now.
    const bool follows = freed || p.tx_free_ns > now;
    uint64_t start = follows ? p.tx_free_ns : now;
    if (!follows) p.tx_stream_ns = start;
    p.tx_byte = p.out.Pop();
    p.tx_busy = true;
    p.tx_done_ns = start + CharTimeNs(p.line);
  }
}

void ReceiveAtOnce(FossilPortState& p) {
  uint8_t bytes[kInputBufferSize];
  size_t got = p.link->Read(bytes, p.in.Room());
  for (size_t i = 0; i < got; ++i) p.in.Push(bytes[i]);
  if (got > 0) NoteInputArrived();
}

// One character per character time. A byte that finds the input buffer full
// waits on the wire (the driver holds the sender off) and is not lost.
void ReceivePaced(FossilPortState& p, uint64_t now) {
  bool delivered = false;
  for (;;) {
    if (!p.rx_busy) {
      uint8_t b = 0;
      if (p.link->Read(&b, 1) != 1) return;
      const bool follows = delivered || p.rx_free_ns > now;
      uint64_t start = follows ? p.rx_free_ns : now;
      if (!follows) p.rx_stream_ns = start;
      p.rx_byte = b;
      p.rx_busy = true;
      p.rx_due_ns = start + CharTimeNs(p.line);
    }
    if (now < p.rx_due_ns) return;
    if (p.in.Full()) {
      p.rx_held = true;
      return;
    }
    p.in.Push(p.rx_byte);
    NoteInputArrived();
    // A byte held off by a full buffer came in only now.
    p.rx_free_ns = p.rx_held ? now : p.rx_due_ns;
    p.rx_held = false;
    p.rx_busy = false;
    delivered = true;
  }
}

uint64_t CeilMicros(uint64_t ns) { return (ns + 999) / 1000; }

// When the transmitter next needs a look: once the character on the wire
// and those behind it have gathered into a batch; the last one in the
// buffer at its own time, so that a flush or the next output finds the
// line as it is.
uint64_t TransmitDueNs(const FossilPortState& p) {
  return p.out.Empty() ? p.tx_done_ns : p.tx_done_ns + PacedBatchWaitNs(p.tx_stream_ns, p.tx_done_ns);
}

uint64_t ReceiveDueNs(const FossilPortState& p) {
  return p.rx_due_ns + PacedBatchWaitNs(p.rx_stream_ns, p.rx_due_ns);
}

}  // namespace

uint64_t CharTimeNs(const LineFormat& line) {
  uint64_t bits = 1u + line.data_bits + (line.parity == 'N' ? 0u : 1u) + line.stop_bits;
  uint64_t rate = line.rate ? line.rate : 1;
  return bits * 1000000000ull / rate;
}

FossilPortState* ServedPort(uint16_t dx) {
  if (dx >= kComPorts || ports[dx].link == nullptr) return nullptr;
  return &ports[dx];
}

void ResetPorts() {
  uint64_t now = NowNs();
  for (int i = 0; i < kComPorts; ++i) {
    FossilPortState& p = ports[i];
    p = FossilPortState{};
    p.com = i + 1;
    p.link = Config().fossil_resident ? Config().com[i].link : nullptr;
    if (p.link == nullptr) continue;
    p.tx_free_ns = p.rx_free_ns = now;
    // The link is as the BBS left it; it hears of the line and the modem
    // lines only when the program changes them. A locked port was set to
    // its rate when the driver was loaded.
    p.locked_rate = Config().com[i].locked_rate;
    if (p.locked_rate != 0) {
      p.line.rate = p.locked_rate;
      p.link->SetLine(p.line.rate, p.line.data_bits, p.line.parity, p.line.stop_bits);
    }
    p.carrier = p.link->Carrier();
    TraceLine(p);
    TraceModemLines(p);
    TraceCarrier(p);
  }
}

void ServicePort(FossilPortState& p) {
  WatchCarrier(p);
  // Only a paced line needs the time (reading the host's clock at every
  // call would cost more than the rest of the call).
  if (p.link->Paced()) {
    const uint64_t now = NowNs();
    ReceivePaced(p, now);
    if (p.carrier) TransmitPaced(p, now);
  } else {
    ReceiveAtOnce(p);
    if (p.carrier) TransmitAtOnce(p);
  }
}

uint64_t NextDue() {
  uint64_t due = kNever;
  for (const FossilPortState& p : ports) {
    if (p.link == nullptr || !p.link->Paced()) continue;
    // A character on the wire, or one coming in that has room (one held by
    // a full buffer waits for the program, not for time). One that is done
    // already counts too: it fell due after the last pump, and a wait must
    // not rest past it.
    // A batch is due once its first character has waited for it.
    if (p.tx_busy && !p.tx_held) due = std::min(due, CeilMicros(TransmitDueNs(p)));
    if (p.rx_busy && !p.in.Full()) due = std::min(due, CeilMicros(ReceiveDueNs(p)));
  }
  return due;
}

void TransmitPending(FossilPortState& p) {
  if (!p.carrier) return;
  if (p.link->Paced())
    TransmitPaced(p, NowNs());
  else
    TransmitAtOnce(p);
}

void ServiceAllPorts() {
  for (FossilPortState& p : ports)
    if (p.link != nullptr) ServicePort(p);
}

void ChangeLine(FossilPortState& p, const LineFormat& wanted) {
  LineFormat line = wanted;
  if (p.locked_rate != 0) line.rate = p.locked_rate;
  if (line == p.line) return;
  p.line = line;
  p.link->SetLine(line.rate, line.data_bits, line.parity, line.stop_bits);
  TraceLine(p);
}

void ChangeModemLines(FossilPortState& p, bool dtr, bool rts) {
  if (dtr == p.dtr && rts == p.rts) return;
  p.dtr = dtr;
  p.rts = rts;
  p.link->SetModemLines(dtr, rts);
  TraceModemLines(p);
}

bool OutputEmpty(const FossilPortState& p) { return p.out.Empty() && !p.tx_busy; }

void WaitStepTransmit(FossilPortState& p) {
  if (p.link->Paced() && p.tx_busy && p.tx_done_ns > NowNs())
    WaitUntil(CeilMicros(TransmitDueNs(p)));
  else
    IdlePoll();
  ServicePort(p);
}

void WaitStepReceive(FossilPortState& p) {
  if (p.link->Paced() && p.rx_busy && p.rx_due_ns > NowNs() && !p.in.Full())
    WaitUntil(CeilMicros(ReceiveDueNs(p)));
  else
    IdlePoll();
  ServicePort(p);
}

}  // namespace pc::fossil
