// The resident FOSSIL driver (revision 5) on interrupt 14h: one function per
// value of AH, the port in DX. Ports without a link are not the driver's:
// calls for them, and every call while no driver is resident, leave the
// registers as they were given.
#include "platform/pc/fossil_driver.h"

#include <string>
#include "platform/pc/fossil_ports.h"
#include "platform/pc/machine.h"
#include "platform/pc/timer.h"

namespace pc {
namespace {

using fossil::FossilPortState;
using fossil::LineFormat;

constexpr uint16_t kSignature = 0x1954;
constexpr uint8_t kRevision = 5;
constexpr uint8_t kHighestFunction = 0x1B;

// Line parameter byte of function 00h.
LineFormat DecodeLine(uint8_t byte) {
  static constexpr uint32_t kRates[8] = {19200, 38400, 300, 600, 1200, 2400, 4800, 9600};
  static constexpr char kParity[4] = {'N', 'O', 'N', 'E'};
  LineFormat line;
  line.rate = kRates[byte >> 5];
  line.parity = kParity[(byte >> 3) & 3];
  line.stop_bits = (byte & 0x04) ? 2 : 1;
  line.data_bits = static_cast<uint8_t>(5 + (byte & 3));
  return line;
}

// The status word of function 03h (also returned by 00h and 01h).
uint16_t Status(const FossilPortState& p) {
  uint8_t ah = 0;
  uint8_t al = 0x08;  // always set
  if (!p.in.Empty()) ah |= 0x01;
  if (!p.out.Full()) ah |= 0x20;
  if (fossil::OutputEmpty(p)) ah |= 0x40;
  if (p.carrier) al |= 0x80;
  return static_cast<uint16_t>(ah << 8 | al);
}

void TransmitWithWait(FossilPortState& p, Registers& r) {
  while (p.out.Full()) fossil::WaitStepTransmit(p);
  p.out.Push(r.al());
  fossil::TransmitPending(p);
  r.ax = Status(p);
}

// Waits until a character has come. A line that has lost its carrier with
// nothing left to read will bring none: the wait ends with AH bit 7 set and
// AL 0 (no character) instead of lasting forever.
void ReceiveWithWait(FossilPortState& p, Registers& r) {
  while (p.in.Empty() && p.carrier) fossil::WaitStepReceive(p);
  if (p.in.Empty()) {
    r.ax = 0x8000;
    return;
  }
  r.ax = p.in.Pop();
  fossil::ServicePort(p);
  NoteInputTaken();  // a program busy taking input is not held to a byte per tick
}

void FlushOutput(FossilPortState& p) {
  while (!fossil::OutputEmpty(p)) fossil::WaitStepTransmit(p);
}

void Initialise(FossilPortState& p, Registers& r) {
  p.initialised = true;
  fossil::ChangeModemLines(p, true, p.rts);
  r.ax = kSignature;
  r.bx = static_cast<uint16_t>(kRevision << 8 | kHighestFunction);
}

void TransmitNoWait(FossilPortState& p, Registers& r) {
  if (p.out.Full()) {
    r.ax = 0;
    return;
  }
  p.out.Push(r.al());
  fossil::TransmitPending(p);
  r.ax = 1;
}

// How long the end of the program waits for a link that takes nothing (a
// caller who stays connected but stopped reading) before it gives up on
// what is left: the end has to go on, in order, when the BBS ends the door.
constexpr uint64_t kEndStallMicros = 2000000;

size_t BytesHeld(const FossilPortState& p) { return p.out.Count() + (p.tx_busy ? 1 : 0); }

// What the driver holds goes out as long as the link keeps taking it; after
// kEndStallMicros without a byte taken, the rest is dropped and traced.
void DrainBounded(FossilPortState& p) {
  size_t held = BytesHeld(p);
  uint64_t progress_at = ElapsedMicros();
  while (!fossil::OutputEmpty(p)) {
    fossil::WaitStepTransmit(p);
    const size_t now_held = BytesHeld(p);
    if (now_held < held) {
      held = now_held;
      progress_at = ElapsedMicros();
    } else if (ElapsedMicros() - progress_at >= kEndStallMicros) {
      p.out.Clear();
      p.tx_busy = p.tx_held = false;
      Trace("COM" + std::to_string(p.com) + " dropped " + std::to_string(now_held) +
            " bytes at end");
      return;
    }
  }
}

// Pushes out what the driver still holds before the program ends, as a
// resident driver would go on sending; a line without carrier takes nothing.
void DrainAtEnd() {
  for (uint16_t port = 0; port < kComPorts; ++port) {
    FossilPortState* p = fossil::ServedPort(port);
    if (p == nullptr) continue;
    fossil::ServicePort(*p);
    DrainBounded(*p);
  }
}

}  // namespace

void FossilDriverReset() {
  fossil::ResetPorts();
  if (!Config().fossil_resident) return;
  AddPumpHook(fossil::ServiceAllPorts);
  AddDueHook(fossil::NextDue);
  AddEndHook(DrainAtEnd);
}

void Int14(Registers& r) {
  if (!Config().fossil_resident) return;
  FossilPortState* p = fossil::ServedPort(r.dx);
  if (p == nullptr) return;
  fossil::ServicePort(*p);
  switch (r.ah()) {
    case 0x00:  // set line parameters
      fossil::ChangeLine(*p, DecodeLine(r.al()));
      r.ax = Status(*p);
      break;
    case 0x01:
      TransmitWithWait(*p, r);
      break;
    case 0x02:
      ReceiveWithWait(*p, r);
      break;
    case 0x03:
      r.ax = Status(*p);
      break;
    case 0x04:
      Initialise(*p, r);
      break;
    case 0x05:  // de-initialise; DTR stays as it is so the modem keeps the line
      p->initialised = false;
      break;
    case 0x06:  // DTR: AL 1 raises, 0 lowers
      fossil::ChangeModemLines(*p, r.al() != 0, p->rts);
      break;
    case 0x08:
      FlushOutput(*p);
      break;
    case 0x09:  // purge output (a character already on the wire goes on)
      p->out.Clear();
      break;
    case 0x0A:  // purge input
      p->in.Clear();
      break;
    case 0x0B:
      TransmitNoWait(*p, r);
      break;
    case 0x0C:  // peek at the next character
      r.ax = p->in.Empty() ? 0xFFFF : p->in.Front();
      break;
    default:  // not offered by this driver: registers as given
      break;
  }
}

}  // namespace pc
