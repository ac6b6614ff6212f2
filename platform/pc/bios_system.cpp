// The BIOS's system identification. Both machine classes carry the model
// byte FCh at F000:FFFEh (the AT's, which the PS/2 models 50 and 60 share);
// interrupt 15h function C0h tells them apart by the submodel of the system
// configuration table: 01h on the AT, 04h on a PS/2 model 50.
#include "platform/pc/bios_system.h"

#include "platform/pc/machine.h"

namespace pc {
namespace {

constexpr uint16_t kBiosSegment = 0xF000;
constexpr uint16_t kModelByteOffset = 0xFFFE;
constexpr uint16_t kConfigTableOffset = 0xE6F5;  // where PC BIOSes keep it
constexpr uint8_t kModelAt = 0xFC;

// The system configuration table: its length in bytes after the length
// word, model, submodel, BIOS revision, then the feature bytes (second
// interrupt controller, real-time clock, keyboard intercept).
constexpr uint8_t kConfigTableAt[10] = {0x08, 0x00, kModelAt, 0x01, 0x00, 0x70, 0, 0, 0, 0};
constexpr uint8_t kConfigTablePs2[10] = {0x08, 0x00, kModelAt, 0x04, 0x00, 0x70, 0, 0, 0, 0};

const uint8_t* ConfigTable() { return Config().machine_ps2 ? kConfigTablePs2 : kConfigTableAt; }

}  // namespace

uint8_t PeekMemory(uint16_t segment, uint16_t offset) {
  // Any segment:offset pair that names the same byte reads it.
  const uint32_t linear = (static_cast<uint32_t>(segment) << 4) + offset;
  const uint32_t model = (static_cast<uint32_t>(kBiosSegment) << 4) + kModelByteOffset;
  const uint32_t table = (static_cast<uint32_t>(kBiosSegment) << 4) + kConfigTableOffset;
  if (linear == model) return kModelAt;
  if (linear >= table && linear - table < sizeof kConfigTableAt) return ConfigTable()[linear - table];
  return 0;
}

void Int15(Registers& r) {
  if (r.ah() == 0xC0) {
    r.es = kBiosSegment;
    r.bx = kConfigTableOffset;
    r.set_ah(0);
    r.set_carry(false);
    return;
  }
  r.set_ah(0x86);
  r.set_carry(true);
}

}  // namespace pc
