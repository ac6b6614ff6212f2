// The BIOS's system identification for both machine classes: the model byte
// and interrupt 15h function C0h, read the way a program tells a PS/2 from
// an AT.
#include <gtest/gtest.h>

#include "platform/pc/bios_system.h"
#include "platform/pc/registers.h"
#include "tests/support/test_pc.h"

namespace {

using testpc::Options;
using testpc::TestPc;

Options Machine(bool ps2) {
  Options o;
  o.machine_ps2 = ps2;
  return o;
}

// The PS/2 test of a serial driver: not when the model byte is above FCh;
// else by the configuration table's model and submodel.
bool LooksLikePs2() {
  if (pc::PeekMemory(0xF000, 0xFFFE) > 0xFC) return false;
  pc::Registers r;
  r.set_ah(0xC0);
  pc::Int15(r);
  if (r.carry() || (r.es == 0 && r.bx == 0)) return false;
  const uint8_t model = pc::PeekMemory(r.es, static_cast<uint16_t>(r.bx + 2));
  const uint8_t submodel = pc::PeekMemory(r.es, static_cast<uint16_t>(r.bx + 3));
  if (submodel & 0x80) return false;
  return model < 0xFC || (model == 0xFC && submodel > 3);
}

struct MachineCase {
  bool ps2;
  uint8_t submodel;
};

class BiosSystem : public ::testing::TestWithParam<MachineCase> {};

TEST_P(BiosSystem, ConfigurationTableNamesTheMachineClass) {
  TestPc pc(Machine(GetParam().ps2));
  EXPECT_EQ(pc::PeekMemory(0xF000, 0xFFFE), 0xFC);
  pc::Registers r;
  r.set_ah(0xC0);
  r.set_carry(true);
  pc::Int15(r);
  EXPECT_FALSE(r.carry());
  EXPECT_EQ(r.ah(), 0);
  EXPECT_EQ(pc::PeekMemory(r.es, r.bx), 8);  // bytes after the length word
  EXPECT_EQ(pc::PeekMemory(r.es, static_cast<uint16_t>(r.bx + 1)), 0);
  EXPECT_EQ(pc::PeekMemory(r.es, static_cast<uint16_t>(r.bx + 2)), 0xFC);
  EXPECT_EQ(pc::PeekMemory(r.es, static_cast<uint16_t>(r.bx + 3)), GetParam().submodel);
  EXPECT_EQ(LooksLikePs2(), GetParam().ps2);
}

INSTANTIATE_TEST_SUITE_P(Classes, BiosSystem,
                         ::testing::Values(MachineCase{false, 0x01}, MachineCase{true, 0x04}));

TEST(BiosSystemMemory, SameByteThroughAnySegmentAndNothingElse) {
  TestPc pc;
  pc::Registers r;
  r.set_ah(0xC0);
  pc::Int15(r);
  const uint32_t linear = (static_cast<uint32_t>(r.es) << 4) + r.bx;
  const uint16_t segment = static_cast<uint16_t>(linear >> 4);
  EXPECT_EQ(pc::PeekMemory(segment, static_cast<uint16_t>((linear & 15) + 2)), 0xFC);
  EXPECT_EQ(pc::PeekMemory(0xFFFF, 0x000E), 0xFC);  // the model byte again
  EXPECT_EQ(pc::PeekMemory(0x0000, 0xFFFE), 0);
  EXPECT_EQ(pc::PeekMemory(0xF000, 0xFFFF), 0);
}

TEST(BiosSystemInt15, OtherFunctionsAreNotSupported) {
  TestPc pc;
  for (uint8_t function : {0x00, 0x4F, 0x86, 0x88, 0xC1, 0xFF}) {
    pc::Registers r;
    r.set_ah(function);
    r.bx = 0x1234;
    pc::Int15(r);
    EXPECT_TRUE(r.carry()) << int(function);
    EXPECT_EQ(r.ah(), 0x86) << int(function);
    EXPECT_EQ(r.bx, 0x1234) << int(function);
  }
}

}  // namespace
