// The two 8259A interrupt controllers: the initialisation words (ICW1-4), the
// mask (OCW1), end of interrupt and priority rotation (OCW2), the register
// selection and poll command (OCW3), the request latch, the in-service
// register and the cascade of the second controller into the first's IRQ 2.
#include "platform/pc/pic.h"

#include "platform/pc/device_state.h"
#include "platform/pc/io_bus.h"

namespace pc {
namespace {

constexpr int kCascadeLine = 2;
constexpr uint8_t kBiosMasterMask = 0xB8;  // timer, keyboard, cascade, floppy open
constexpr uint8_t kBiosSlaveMask = 0xBE;   // clock and hard disk open

struct Controller {
  uint8_t irr = 0;    // requests latched
  uint8_t isr = 0;    // in service
  uint8_t imr = 0;    // masked
  uint8_t lines = 0;  // input levels as last driven
  uint8_t vector_base = 0;
  uint8_t icw3 = 0;
  int lowest = 7;     // the level of lowest priority (rotation)
  bool level_triggered = false;
  bool single = false;
  bool needs_icw4 = false;
  bool auto_eoi = false;
  bool rotate_in_auto_eoi = false;
  bool read_isr = false;
  bool poll = false;
  int init_step = 0;  // 0 operational; 2, 3, 4: the ICW expected next
};

struct PicState {
  Controller c[2];
  uint32_t drivers[kIrqLines] = {};  // per line: the sources driving it high
};

PicState& S() {
  static PicState s;
  return s;
}

// The levels in priority order, highest first.
int LevelAt(const Controller& c, int rank) { return (c.lowest + 1 + rank) & 7; }

// The highest-priority request not masked and not blocked by a level of the
// same or higher priority in service; -1 when none.
int DeliverableLevel(const Controller& c) {
  const uint8_t pending = static_cast<uint8_t>(c.irr & ~c.imr);
  if (pending == 0) return -1;  // the common case, at every boundary
  for (int rank = 0; rank < 8; ++rank) {
    const int level = LevelAt(c, rank);
    const uint8_t bit = static_cast<uint8_t>(1u << level);
    if (c.isr & bit) return -1;
    if (pending & bit) return level;
  }
  return -1;
}

int HighestInService(const Controller& c) {
  for (int rank = 0; rank < 8; ++rank) {
    const int level = LevelAt(c, rank);
    if (c.isr & (1u << level)) return level;
  }
  return -1;
}

// A request is the edge latch (or, level-triggered, nothing more) AND the
// IR level: a line that falls before the acknowledge takes its request
// with it, in either mode. Edge-triggered, only a rise sets the latch, so a
// line that stays high asks once.
void DriveInput(Controller& c, int level, bool high) {
  const uint8_t bit = static_cast<uint8_t>(1u << level);
  const bool was = (c.lines & bit) != 0;
  if (high) c.lines |= bit;
  else c.lines = static_cast<uint8_t>(c.lines & ~bit);
  if (!high) c.irr = static_cast<uint8_t>(c.irr & ~bit);
  else if (c.level_triggered || !was) c.irr |= bit;
}

bool Cascaded() { return !S().c[0].single && (S().c[0].icw3 & (1u << kCascadeLine)) != 0; }

// The second controller's INT output is the first's IRQ 2 input.
void UpdateCascade() {
  if (!Cascaded()) return;
  DriveInput(S().c[0], kCascadeLine, DeliverableLevel(S().c[1]) >= 0);
}

// Takes the request at `level` into service, as the acknowledge cycle does.
void Acknowledge(Controller& c, int level) {
  const uint8_t bit = static_cast<uint8_t>(1u << level);
  if (!c.level_triggered) c.irr = static_cast<uint8_t>(c.irr & ~bit);
  if (c.auto_eoi) {
    if (c.rotate_in_auto_eoi) c.lowest = level;
  } else {
    c.isr |= bit;
  }
}

void EndOfInterrupt(Controller& c, int level, bool rotate) {
  if (level < 0) return;
  c.isr = static_cast<uint8_t>(c.isr & ~(1u << level));
  if (rotate) c.lowest = level;
}

void WriteCommand(Controller& c, uint8_t value) {
  if (value & 0x10) {  // ICW1
    c.level_triggered = (value & 0x08) != 0;
    c.single = (value & 0x02) != 0;
    c.needs_icw4 = (value & 0x01) != 0;
    c.imr = c.isr = c.irr = 0;
    c.lowest = 7;
    c.auto_eoi = c.rotate_in_auto_eoi = false;
    c.read_isr = c.poll = false;
    // The edge sense is reset: a line already high must fall and rise again.
    if (c.level_triggered) c.irr = c.lines;
    c.init_step = 2;
    return;
  }
  if (value & 0x08) {  // OCW3
    if (value & 0x02) c.read_isr = (value & 0x01) != 0;
    c.poll = (value & 0x04) != 0;
    return;
  }
  // OCW2
  const int specific = value & 7;
  switch (value >> 5) {
    case 1: EndOfInterrupt(c, HighestInService(c), false); break;  // non-specific EOI
    case 3: EndOfInterrupt(c, specific, false); break;             // specific EOI
    case 5: EndOfInterrupt(c, HighestInService(c), true); break;   // rotate on non-specific EOI
    case 7: EndOfInterrupt(c, specific, true); break;              // rotate on specific EOI
    case 6: c.lowest = specific; break;                            // set priority
    case 4: c.rotate_in_auto_eoi = true; break;
    case 0: c.rotate_in_auto_eoi = false; break;
    default: break;  // 2: no operation
  }
}

void WriteData(Controller& c, uint8_t value) {
  switch (c.init_step) {
    case 2:
      c.vector_base = static_cast<uint8_t>(value & 0xF8);
      c.init_step = !c.single ? 3 : c.needs_icw4 ? 4 : 0;
      return;
    case 3:
      c.icw3 = value;
      c.init_step = c.needs_icw4 ? 4 : 0;
      return;
    case 4:
      c.auto_eoi = (value & 0x02) != 0;
      c.init_step = 0;
      return;
    default:
      c.imr = value;  // OCW1
      return;
  }
}

// The poll command: the next read of the command port acknowledges the
// highest request and tells its level (bit 7: there was one).
uint8_t ReadPoll(Controller& c) {
  c.poll = false;
  const int level = DeliverableLevel(c);
  if (level < 0) return 0;
  Acknowledge(c, level);
  return static_cast<uint8_t>(0x80 | level);
}

Controller& ControllerOf(uint16_t port) { return S().c[(port & 0x80) ? 1 : 0]; }

uint8_t ReadPort(uint16_t port) {
  if (!(port & 1)) UartsReleaseHeldInterrupts();
  Controller& c = ControllerOf(port);
  uint8_t value;
  if (port & 1) value = c.imr;
  else if (c.poll) value = ReadPoll(c);
  else value = c.read_isr ? c.isr : c.irr;
  UpdateCascade();
  return value;
}

void WritePort(uint16_t port, uint8_t value) {
  Controller& c = ControllerOf(port);
  if (port & 1) WriteData(c, value);
  else WriteCommand(c, value);
  UpdateCascade();
}

// What the BIOS's power-on code writes.
void BiosInitialise(Controller& c, uint8_t base, uint8_t icw3, uint8_t mask) {
  WriteCommand(c, 0x11);  // edge-triggered, cascade, ICW4 follows
  WriteData(c, base);
  WriteData(c, icw3);
  WriteData(c, 0x01);     // 8086 mode, normal EOI
  WriteData(c, mask);
}

}  // namespace

void PicReset() {
  PicState& s = S();
  s = PicState{};
  BiosInitialise(s.c[0], 0x08, 0x04, kBiosMasterMask);
  BiosInitialise(s.c[1], 0x70, 0x02, kBiosSlaveMask);
  UpdateCascade();
  MapPorts(0x20, 0x21, ReadPort, WritePort);
  MapPorts(0xA0, 0xA1, ReadPort, WritePort);
}

void SetIrqLine(int irq, unsigned source, bool high) {
  if (irq < 0 || irq >= kIrqLines || source >= 32) return;
  PicState& s = S();
  const uint32_t bit = 1u << source;
  const bool was = s.drivers[irq] != 0;
  if (high) s.drivers[irq] |= bit;
  else s.drivers[irq] &= ~bit;
  const bool now = s.drivers[irq] != 0;
  if (now == was) return;
  if (irq < 8) {
    // The first controller's IRQ 2 input belongs to the cascade.
    if (irq == kCascadeLine && Cascaded()) return;
    DriveInput(s.c[0], irq, now);
  } else {
    DriveInput(s.c[1], irq - 8, now);
    UpdateCascade();
  }
}

bool InterruptRequested() { return DeliverableLevel(S().c[0]) >= 0; }

bool AcknowledgeInterrupt(uint8_t* vector) {
  PicState& s = S();
  const int level = DeliverableLevel(s.c[0]);
  if (level < 0) return false;
  Acknowledge(s.c[0], level);
  if (level == kCascadeLine && Cascaded()) {
    const int slave_level = DeliverableLevel(s.c[1]);
    if (slave_level < 0) {
      // The request went away before the acknowledge: the spurious IRQ 15.
      *vector = static_cast<uint8_t>(s.c[1].vector_base + 7);
    } else {
      Acknowledge(s.c[1], slave_level);
      *vector = static_cast<uint8_t>(s.c[1].vector_base + slave_level);
    }
    UpdateCascade();
    return true;
  }
  *vector = static_cast<uint8_t>(s.c[0].vector_base + level);
  return true;
}

int IrqOfVector(uint8_t vector) {
  const PicState& s = S();
  if ((vector & 0xF8) == s.c[0].vector_base) return vector & 7;
  if ((vector & 0xF8) == s.c[1].vector_base) return 8 + (vector & 7);
  return -1;
}

}  // namespace pc
