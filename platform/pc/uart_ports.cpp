// The UARTs of the PC: one on every COM port that has a link (unless the
// FOSSIL driver owns the ports), at the address and IRQ line of the port in
// the machine class's layout or as the link's settings place it; answering
// the I/O bus, pumped with the machine, waking its waits when a character
// is due, and emptied into the links at the end of the program.
#include "platform/pc/uart_ports.h"

#include "platform/pc/device_state.h"
#include "platform/pc/io_bus.h"
#include "platform/pc/machine.h"
#include "platform/pc/timer.h"
#include "platform/pc/uart_chip.h"

namespace pc {
namespace {

using uart::Chip;

// Reads of LSR that find it unchanged, in a row, before the reader is taken
// to be waiting for the line (the transmitter, a character) and time passes.
constexpr int kLsrPollsBeforeWait = 16;
// At the end of the program, how long the chips may go without sending
// anything before what they still hold is given up.
constexpr uint64_t kEndDrainPatienceUs = 2000000;

struct UartPorts {
  Chip chips[kComPorts];
  // The present chips, in COM order.
  Chip* in_use[kComPorts] = {};
  int count = 0;
  // The emulated time (ns) at the machine's latest look at the clock for
  // the chips: at the first pump after every wait, and at every pump that
  // serves a chip. A register access that needs no exact time (the data
  // register of an unpaced line) is given this one, so that a program
  // feeding the transmitter does not read the host's clock at every port
  // access.
  uint64_t looked_ns = 0;
  uint64_t waits_seen = UINT64_MAX;
};

UartPorts& U() {
  static UartPorts u;
  return u;
}

uint64_t NowNs() { return ElapsedMicros() * 1000; }
uint64_t CeilMicros(uint64_t ns) { return (ns + 999) / 1000; }

Chip* ChipAt(uint16_t port) {
  UartPorts& u = U();
  for (int i = 0; i < u.count; ++i) {
    Chip* c = u.in_use[i];
    if (port >= c->base && port - c->base < kUartPorts) return c;
  }
  return nullptr;
}

// The time for an access to `reg`: the exact time where the chip keeps or
// acts on it (a character read, for the FIFO's time-out; a character
// written to a paced or looped-back line; the line control and divisor),
// else that of the latest look: the other registers do not depend on it.
uint64_t AccessTimeNs(const Chip& c, uint8_t reg, bool write) {
  bool exact;
  if (c.lcr & 0x80) exact = write;
  else if (!write) exact = reg == uart::kData && !c.rx.Empty();
  else if (reg == uart::kData) exact = uart::Loopback(c) || c.paced;
  else exact = reg != uart::kInterruptEnable && reg != uart::kScratch;
  return exact ? NowNs() : U().looked_ns;
}

// Nothing on the chip waits for a moment of time, and its link has nothing
// new: serving it would change nothing.
bool Settled(const Chip& c) {
  return !c.tsr_busy && c.tx.Empty() && !c.wire_busy && !c.line_change_pending &&
         c.thre_due_ns == kNever && !(c.fifo_on && !c.rx.Empty() && !c.timeout_pending) &&
         c.link->UnchangedSinceLastLook();
}

// A program that reads LSR over and over without anything changing waits
// for the line: time passes to the chip's next event (or one idle poll),
// so that a wait for the transmitter never spins on a clock that stands.
void NoteLineStatusRead(Chip& c, uint8_t value) {
  if (value != c.lsr_last) {
    c.lsr_last = value;
    c.lsr_polls = 0;
    return;
  }
  if (++c.lsr_polls < kLsrPollsBeforeWait) return;
  c.lsr_polls = 0;
  const uint64_t now = NowNs();
  const uint64_t due = uart::NextDueNs(c, now);
  if (due != kNever && due > now) WaitUntil(CeilMicros(due));
  else IdlePoll();
}

// The accesses of a driver that feeds the transmitter from its interrupt
// handler: they leave a held transmitter interrupt held.
bool TransmitterAccess(const Chip& c, uint8_t reg, bool write) {
  if (c.lcr & 0x80) return false;
  if (write) return reg == uart::kData || reg == uart::kInterruptEnable;
  return reg == uart::kInterruptId || reg == uart::kLineStatus || reg == uart::kInterruptEnable;
}

// Any other access comes after the held interrupt: the queued characters
// leave before the program touches the rest of the chip.
void EndTransmitBatch(Chip& c, uint8_t reg, bool write) {
  if (TransmitterAccess(c, reg, write)) return;
  uart::PumpTransmitBatch(c, true);
  DispatchInterrupts();
}

uint8_t ReadUart(uint16_t port) {
  Chip* c = ChipAt(port);
  if (c == nullptr) return 0xFF;
  const uint8_t reg = static_cast<uint8_t>(port - c->base);
  if (c->tx_batch_pumps > 0) EndTransmitBatch(*c, reg, false);
  const uint8_t value = uart::ReadRegister(*c, reg, AccessTimeNs(*c, reg, false));
  // Taking a character can start the FIFO's time-out anew.
  if (g_devices_settled && reg == uart::kData) g_devices_settled = Settled(*c);
  if (reg == uart::kLineStatus) NoteLineStatusRead(*c, value);
  else c->lsr_polls = 0;
  return value;
}

void WriteUart(uint16_t port, uint8_t value) {
  Chip* c = ChipAt(port);
  if (c == nullptr) return;
  c->lsr_polls = 0;
  const uint8_t reg = static_cast<uint8_t>(port - c->base);
  if (c->tx_batch_pumps > 0) EndTransmitBatch(*c, reg, true);
  uart::WriteRegister(*c, reg, value, AccessTimeNs(*c, reg, true));
  // A character on a paced line, a new line setting: something to pump for.
  if (g_devices_settled && reg != uart::kInterruptEnable)
    g_devices_settled = reg == uart::kData ? !c->tsr_busy && c->tx.Empty() : Settled(*c);
}

// A chip that is settled is left alone: between two waits a program that
// only feeds the transmitter of an unpaced line costs no look at the clock
// and the link at its every port access.
void ServiceAll() {
  UartPorts& u = U();
  bool looked = false;
  const uint64_t waits = WaitsSoFar();
  const bool waited = waits != u.waits_seen;
  if (waited) {
    u.waits_seen = waits;
    u.looked_ns = NowNs();
    looked = true;
  }
  bool settled = true;
  for (int i = 0; i < u.count; ++i) {
    Chip& c = *u.in_use[i];
    if (waited) {
      c.rest_from_ns = g_machine_rest_from * 1000;
      c.woke_ns = u.looked_ns;
    }
    if (c.tx_batch_pumps > 0) uart::PumpTransmitBatch(c, waited);
    if (Settled(c)) continue;
    if (!looked) {
      u.looked_ns = NowNs();
      looked = true;
    }
    uart::ServiceChip(c, u.looked_ns);
    settled = settled && Settled(c);
  }
  g_devices_settled = settled;
}

uint64_t NextDue() {
  const uint64_t now = NowNs();
  uint64_t due = kNever;
  UartPorts& u = U();
  for (int i = 0; i < u.count; ++i) {
    const uint64_t at = uart::NextDueNs(*u.in_use[i], now, true);
    if (at < due) due = at;
  }
  return due == kNever ? kNever : CeilMicros(due);
}

bool Sending(const Chip& c) {
  return uart::CharactersToSend(c) > 0 && c.carrier && !uart::Loopback(c);
}

// What the FIFO and the shift register still hold goes out, as the chip
// would go on sending after the program; a line without carrier takes
// nothing, and a link that takes nothing for a while gets nothing more.
void DrainAtEnd() {
  UartPorts& u = U();
  for (int i = 0; i < u.count; ++i) {
    Chip& c = *u.in_use[i];
    uart::ServiceChip(c, NowNs());
    uart::CommitLine(c);
    size_t left = uart::CharactersToSend(c);
    uint64_t progress_at = ElapsedMicros();
    while (Sending(c)) {
      if (ElapsedMicros() - progress_at >= kEndDrainPatienceUs) {
        Trace(uart::ComName(c) + " dropped " + std::to_string(left) + " bytes at end");
        c.tx.Clear();
        c.tsr_busy = c.tsr_held = false;
        break;
      }
      const uint64_t now = NowNs();
      const uint64_t due = uart::NextDueNs(c, now);
      if (due != kNever && due > now) WaitUntil(CeilMicros(due));
      else IdlePoll();
      uart::ServiceChip(c, NowNs());
      const size_t now_left = uart::CharactersToSend(c);
      if (now_left < left) {
        left = now_left;
        progress_at = ElapsedMicros();
      }
    }
  }
}

}  // namespace

void UartsReleaseHeldInterrupts() {
  UartPorts& u = U();
  bool released = false;
  for (int i = 0; i < u.count; ++i) {
    Chip& c = *u.in_use[i];
    if (c.tx_batch_pumps <= 0) continue;
    uart::PumpTransmitBatch(c, true);
    released = true;
  }
  // As before any other access of the program's: its handler has run.
  if (released) DispatchInterrupts();
}

UartPlace UartPlaceOf(int com, bool machine_ps2) {
  static constexpr UartPlace kPlaces[kComPorts] = {
      {0x3F8, 4}, {0x2F8, 3}, {0x3E8, 4}, {0x2E8, 3},
      {0x4220, 3}, {0x4228, 3}, {0x5220, 3}, {0x5228, 3}};
  static constexpr UartPlace kPs2Com3 = {0x3220, 3}, kPs2Com4 = {0x3228, 3};
  if (com < 1 || com > kComPorts) return {0, -1};
  if (machine_ps2 && com == 3) return kPs2Com3;
  if (machine_ps2 && com == 4) return kPs2Com4;
  return kPlaces[com - 1];
}

UartPlace UartPlaceFor(int com, const ComPortConfig& port, bool machine_ps2) {
  UartPlace place = UartPlaceOf(com, machine_ps2);
  if (port.base != 0) place.base = port.base;
  if (port.irq >= 0) place.irq = port.irq;
  return place;
}

uint16_t BoardPortAmong(uint16_t base) {
  static constexpr uint16_t kBoardPorts[] = {0x20, 0x21, 0xA0, 0xA1, 0x3BA, 0x3DA};
  for (uint16_t port : kBoardPorts)
    if (port >= base && port - base < kUartPorts) return port;
  return 0;
}

bool BoardIrq(int irq) { return irq >= 0 && irq <= 2; }

void UartsReset() {
  UartPorts& u = U();
  u = UartPorts{};
  const MachineConfig& config = Config();
  if (!config.uarts || config.fossil_resident) return;
  const uint64_t now = NowNs();
  for (int i = 0; i < kComPorts; ++i) {
    const ComPortConfig& port = config.com[i];
    if (port.link == nullptr) continue;
    const UartPlace place = UartPlaceFor(i + 1, port, config.machine_ps2);
    if (place.base == 0 || place.base > 0x10000 - kUartPorts) continue;
    Chip& c = u.chips[i];
    if (!uart::ParseChipType(port.uart, &c.type)) c.type = uart::ChipType::Uart16550A;
    c.com = i + 1;
    c.base = place.base;
    c.irq = place.irq;
    c.source = static_cast<unsigned>(i);
    c.link = port.link;
    uart::ResetChip(c, now);
    uart::StartWire(c, now);
    u.in_use[u.count++] = &c;
    MapPorts(c.base, static_cast<uint16_t>(c.base + kUartPorts - 1), ReadUart, WriteUart);
  }
  if (u.count == 0) return;
  AddPumpHook(ServiceAll);
  AddDueHook(NextDue);
  AddEndHook(DrainAtEnd);
}

}  // namespace pc
