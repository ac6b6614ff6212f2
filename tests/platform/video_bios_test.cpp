// The BIOS video services and the video memory as each adapter answers them.
#include <gtest/gtest.h>

#include "platform/pc/io_bus.h"
#include "platform/pc/video_bios.h"
#include "tests/support/test_pc.h"

namespace {

using pc::Adapter;
using testpc::TestPc;

// Runs BIOS INT 10h calls, video memory accesses and port reads against an emulated PC and checks
// what comes back for different adapters. Each test first builds a TestPc, because the pc
// functions it then calls take no machine argument and act on shared state. Results are read from
// the returned registers, from the TestPc's rows and attributes, or from pc::Screen. Rows,
// attributes and the screen's cursor count from 1, while BIOS registers and memory offsets count
// from 0.
testpc::Options WithVideo(Adapter adapter) {
  testpc::Options options;
  options.video = adapter;
  return options;
}

// Works on a copy, so the caller's request stays unchanged and can be compared with the answer.
pc::Registers Call(pc::Registers r) {
  pc::Int10(r);
  return r;
}

pc::Registers Ah(uint8_t ah) {
  pc::Registers r;
  r.set_ah(ah);
  return r;
}

struct AdapterCase {
  Adapter adapter;
  uint8_t mode;
  bool vga_answers, mcga_answers, ega_answers;
};

class AdapterProbes : public ::testing::TestWithParam<AdapterCase> {};

TEST_P(AdapterProbes, AnswerAsTheAdapterDoes) {
  const AdapterCase& c = GetParam();
  TestPc pc(WithVideo(c.adapter));
  EXPECT_EQ(pc::VideoAdapter(), c.adapter);

  const pc::Registers mode = Call(Ah(0x0F));
  EXPECT_EQ(mode.al(), c.mode);
  EXPECT_EQ(mode.ah(), 80);
  EXPECT_EQ(mode.bh(), 0);

  // A BIOS that knows this function returns its number, 1Ch, in AL. AL goes in as 0, so a match
  // can only come from an answer.
  pc::Registers vga;
  vga.ax = 0x1C00;
  vga.cx = 0xFFFF;
  EXPECT_EQ(Call(vga).al() == 0x1C, c.vga_answers);

  pc::Registers mcga;
  mcga.ax = 0x1200;
  mcga.set_bl(0x32);
  EXPECT_EQ(Call(mcga).al() == 0x12, c.mcga_answers);

  // BH and CX go in filled with ones so that an answer shows: BH must turn 0 and CX must change.
  // Without an answer AX, BX and CX must come back as sent.
  pc::Registers ega = Ah(0x12);
  ega.bx = 0xFF10;
  ega.cx = 0xFFFF;
  const pc::Registers answer = Call(ega);
  if (c.ega_answers) {
    EXPECT_NE(answer.cx, 0xFFFF);
    EXPECT_EQ(answer.bh(), 0);  // a colour adapter
  } else {
    EXPECT_EQ(answer.ax, ega.ax);
    EXPECT_EQ(answer.bx, ega.bx);
    EXPECT_EQ(answer.cx, ega.cx);
  }
}

INSTANTIATE_TEST_SUITE_P(Adapters, AdapterProbes,
                         ::testing::Values(AdapterCase{Adapter::Vga, 3, true, true, true},
                                           AdapterCase{Adapter::Mcga, 3, false, true, false},
                                           AdapterCase{Adapter::Ega, 3, false, false, true},
                                           AdapterCase{Adapter::Cga, 3, false, false, false},
                                           AdapterCase{Adapter::Mono, 7, false, false, false}));

TEST(VideoMemory, ColourAdaptersAtB800MonochromeAtB000) {
  for (Adapter adapter : {Adapter::Vga, Adapter::Cga, Adapter::Mono}) {
    TestPc pc(WithVideo(adapter));
    const uint16_t used = adapter == Adapter::Mono ? 0xB000 : 0xB800;
    const uint16_t other = adapter == Adapter::Mono ? 0xB800 : 0xB000;
    // A row takes 160 bytes and a cell two, so offset 162 is row 2, column 2. The low byte 41h
    // ('A') lands at 162 and the attribute 1Fh at 163.
    pc::PokeVideoWord(used, 160 + 2, 0x1F41);  // row 2, column 2
    pc::PokeVideo(other, 0, 'X');              // nothing there
    EXPECT_EQ(pc.Row(2).substr(1, 1), "A");
    EXPECT_EQ(pc.Attr(2, 2), 0x1F);
    EXPECT_EQ(pc.Row(1).substr(0, 1), " ");
    EXPECT_EQ(pc::PeekVideo(used, 162), 'A');
    EXPECT_EQ(pc::PeekVideo(used, 163), 0x1F);
    EXPECT_EQ(pc::PeekVideo(other, 0), 0xFF);
  }
}

TEST(VideoMemory, TheLastCellOfTallScreens) {
  testpc::Options options;
  options.rows = 50;
  TestPc pc(options);
  // The offset is 7840 + 158 = 7998, the last cell of a 50-row screen of 8000 bytes.
  pc::PokeVideoWord(0xB800, 49 * 160 + 79 * 2, 0x7021);
  EXPECT_EQ(pc.Row(50).substr(79), "!");
  EXPECT_EQ(pc.Attr(50, 80), 0x70);
  EXPECT_EQ(pc::Screen().rows, 50);
}

TEST(BiosCursor, ShapeAndPosition) {
  TestPc pc;
  pc::Registers hide = Ah(0x01);
  // Bit 5 of CH, the start line, hides the cursor.
  hide.cx = 0x2000;
  pc::Int10(hide);
  EXPECT_FALSE(pc::Screen().cursor_shown);
  const pc::Registers read = Call(Ah(0x03));
  EXPECT_EQ(read.cx, 0x2000);

  pc::Registers show = Ah(0x01);
  show.cx = 0x0607;
  pc::Int10(show);
  EXPECT_TRUE(pc::Screen().cursor_shown);

  pc::Registers move = Ah(0x02);
  move.dx = 0x1804;  // row 24, column 4 (0-based)
  pc::Int10(move);
  EXPECT_EQ(pc::Screen().cursor_row, 25);
  EXPECT_EQ(pc::Screen().cursor_col, 5);
  move.dx = 0x0000;
  move.set_bh(1);  // another display page: not page 0's cursor
  pc::Int10(move);
  EXPECT_EQ(pc::Screen().cursor_row, 25);
  EXPECT_EQ(Call(Ah(0x03)).dx, 0x1804);
}

TEST(BiosTeletype, WritesInTheCellsAttributeAndScrollsTheScreen) {
  TestPc pc;
  pc::PokeVideoWord(0xB800, 0, 0x4E20);
  pc::Registers r = Ah(0x0E);
  r.set_al('H');
  pc::Int10(r);
  EXPECT_EQ(pc.Row(1).substr(0, 1), "H");
  EXPECT_EQ(pc.Attr(1, 1), 0x4E);
  EXPECT_EQ(pc::Screen().cursor_col, 2);
  pc::Registers move = Ah(0x02);
  move.dx = 0x184F;  // bottom right
  pc::Int10(move);
  // Writing in the last cell moves the cursor past the screen's end, so everything scrolls up one
  // row: Z goes from row 25 to 24 and H leaves the top.
  r.set_al('Z');
  pc::Int10(r);
  EXPECT_EQ(pc.Row(24).substr(79), "Z");
  EXPECT_EQ(pc.Row(1).substr(0, 1), " ");  // scrolled away
  EXPECT_EQ(pc::Screen().cursor_row, 25);
  EXPECT_EQ(pc::Screen().cursor_col, 1);
}

TEST(StatusRegister, ARetraceWaitEnds) {
  for (Adapter adapter : {Adapter::Cga, Adapter::Vga}) {
    TestPc pc(WithVideo(adapter));
    // The wait of a snow-free store, many times over.
    for (int store = 0; store < 1000; ++store) {
      // Bit 3 reports vertical retrace, when a store needs no wait.
      if (pc::PortIn(0x3DA) & 0x08) continue;
      int reads = 0;
      while ((pc::PortIn(0x3DA) & 0x01) && reads < 100) ++reads;
      while (!(pc::PortIn(0x3DA) & 0x01) && reads < 100) ++reads;
      // Both loops share one counter, so a stuck bit 0 fails here instead of hanging the test.
      ASSERT_LT(reads, 100);
    }
    bool vertical = false;
    for (int i = 0; i < 200 && !vertical; ++i) vertical = pc::PortIn(0x3DA) & 0x08;
    EXPECT_TRUE(vertical);
  }
}

// Echoes the port's low byte, so a read shows which port reached the device.
uint8_t Answer(uint16_t port) { return static_cast<uint8_t>(port & 0xFF); }
uint8_t last_written = 0;
void Take(uint16_t, uint8_t value) { last_written = value; }

TEST(IoBus, UnansweredPortsReadFFAndMappedPortsReachTheirDevice) {
  TestPc pc;
  EXPECT_EQ(pc::PortIn(0x3F8), 0xFF);
  pc::PortOut(0x3F8, 0x12);  // ignored
  pc::MapPorts(0x3F8, 0x3FF, Answer, Take);
  EXPECT_EQ(pc::PortIn(0x3F8), 0xF8);
  EXPECT_EQ(pc::PortIn(0x3FF), 0xFF);
  pc::PortOut(0x3FB, 0x83);
  EXPECT_EQ(last_written, 0x83);
  // One past the inclusive end of the range; Answer would have given 00h here.
  EXPECT_EQ(pc::PortIn(0x400), 0xFF);
  TestPc fresh;  // every start begins with an empty bus
  EXPECT_EQ(pc::PortIn(0x3F8), 0xFF);
}

}  // namespace
