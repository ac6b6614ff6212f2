// The resident FOSSIL driver on interrupt 14h, seen through its registers,
// the links it serves and the trace, on the virtual clock.
#include <gtest/gtest.h>

#include <string>
#include <vector>
#include "platform/pc/dos_process.h"
#include "platform/pc/fossil_driver.h"
#include "platform/pc/keyboard.h"
#include "platform/pc/machine.h"
#include "platform/pc/registers.h"
#include "platform/pc/timer.h"
#include "tests/support/test_pc.h"

namespace {

using testpc::Options;
using testpc::TestPc;

// Makes one driver call and returns the registers as the driver left them. The port counts from 0,
// so port 0 is COM1 and port 1 is COM2, while Options and pc.Com count from 1.
pc::Registers Fossil(uint8_t function, uint16_t port, uint8_t al = 0) {
  pc::Registers r;
  r.set_ah(function);
  r.set_al(al);
  r.dx = port;
  pc::Int14(r);
  return r;
}

// Trace lines without their time stamps.
std::vector<std::string> Events(const TestPc& pc) {
  // Cuts each line after its first space, so "0.000 exit 0" becomes "exit 0".
  std::vector<std::string> events;
  for (const std::string& line : pc.Trace()) events.push_back(line.substr(line.find(' ') + 1));
  return events;
}

// Counts whole events, not parts of them: "COM1 dtr 1" would not match "COM1 dtr 1 rts 1".
int Occurrences(const TestPc& pc, const std::string& event) {
  int n = 0;
  for (const std::string& e : Events(pc)) n += e == event;
  return n;
}

Options Ports(std::vector<int> coms) {
  Options o;
  o.com_links = std::move(coms);
  return o;
}

// Masks for the whole status word in ax. Some tests look at one half only: kRoom is 0x20 in ah,
// kEmpty 0x40 and kData 0x01, while kCarrier is 0x80 in al. An idle port with carrier answers
// 0x6088.
constexpr uint16_t kRoom = 0x2000, kEmpty = 0x4000, kData = 0x0100;
constexpr uint16_t kCarrier = 0x0080, kAlwaysSet = 0x0008;

TEST(FossilDriver, InitialiseAnswersForServedPortsOnly) {
  TestPc pc(Ports({2}));
  pc::Registers r = Fossil(0x04, 1);
  EXPECT_EQ(r.ax, 0x1954);
  EXPECT_EQ(r.bl(), 0x1B);
  EXPECT_EQ(r.bh(), 5);

  // 0x0101 has the served port 1 in its low byte, so it would be answered if only dl were
  // compared. The driver must look at all of dx.
  for (uint16_t dx : {0, 2, 7, 8, 0x0101, 0x00FF}) {
    pc::Registers given;
    given.ax = 0x04AA;
    given.bx = 0x4F50;
    given.cx = 0x1234;
    given.dx = dx;
    given.es = 0x5678;
    pc::Registers r2 = given;
    pc::Int14(r2);
    EXPECT_EQ(r2.ax, given.ax) << dx;
    EXPECT_EQ(r2.bx, given.bx) << dx;
    EXPECT_EQ(r2.cx, given.cx) << dx;
    EXPECT_EQ(r2.es, given.es) << dx;
  }
}

// The link exists but the driver is not resident, so interrupt 14h has to be without effect. The
// 0xE3 in al would be sent as a character by function 01h and would set a line by function 00h if
// something answered.
TEST(FossilDriver, AbsentDriverLeavesEveryRegister) {
  Options o = Ports({1});
  o.fossil_resident = false;
  TestPc pc(o);
  for (uint8_t function : {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x08, 0x0C, 0x1B}) {
    pc::Registers r;
    r.ax = static_cast<uint16_t>(function << 8 | 0xE3);
    r.bx = 0x4F50;
    r.dx = 0;
    pc::Registers given = r;
    pc::Int14(r);
    EXPECT_EQ(r.ax, given.ax) << int(function);
    EXPECT_EQ(r.bx, given.bx) << int(function);
  }
  EXPECT_EQ(pc.Com(1).Sent(), "");
  // Searching backwards from position 0 can only match at the start, so this asks whether the
  // event begins with COM.
  for (const std::string& e : Events(pc)) EXPECT_EQ(e.rfind("COM", 0), std::string::npos) << e;
}

// A call on COM1 alone is enough to find the start state of both served ports in the trace, COM1
// first, all stamped with time zero.
TEST(FossilDriver, StartStateIsTracedOncePerServedPort) {
  TestPc pc(Ports({1, 3}));
  Fossil(0x03, 0);
  std::vector<std::string> events = Events(pc);
  std::vector<std::string> expected = {"COM1 line 9600 8N1", "COM1 dtr 1 rts 1", "COM1 carrier 1",
                                       "COM3 line 9600 8N1", "COM3 dtr 1 rts 1", "COM3 carrier 1"};
  std::vector<std::string> com_events;
  for (const std::string& e : events)
    if (e.rfind("COM", 0) == 0) com_events.push_back(e);
  EXPECT_EQ(com_events, expected);
  for (const std::string& line : pc.Trace()) {
    if (line.find(" COM") != std::string::npos) {
      EXPECT_EQ(line.rfind("0.000 ", 0), 0u) << line;
    }
  }
  // The link keeps the line the BBS left it: it is told nothing until the
  // program changes something.
  EXPECT_EQ(pc.Com(1).rate, 0u);
}

TEST(FossilDriver, StatusBits) {
  TestPc pc(Ports({1}));
  EXPECT_EQ(Fossil(0x03, 0).ax, kRoom | kEmpty | kCarrier | kAlwaysSet);

  pc.Com(1).Feed("x");
  EXPECT_EQ(Fossil(0x03, 0).ax, kData | kRoom | kEmpty | kCarrier | kAlwaysSet);

  // Losing the carrier clears only its own bit. The byte that had already arrived is still
  // reported.
  pc.Com(1).SetCarrier(false);
  EXPECT_EQ(Fossil(0x03, 0).ax, kData | kRoom | kEmpty | kAlwaysSet);
}

// One function 00h byte and the line it means. The top three bits give the rate, the next two the
// parity, the next one the stop bits and the lowest two the data bits. 0xAE is 101 01 1 10: 2400,
// odd, two stop bits, seven data bits.
struct LineCase {
  uint8_t byte;
  const char* event;
  uint32_t rate;
  uint8_t data_bits;
  char parity;
  uint8_t stop_bits;
};

TEST(FossilDriver, SetLineDecodesEveryCodeAndTracesChangesOnly) {
  const LineCase cases[] = {
      {0x43, "COM1 line 300 8N1", 300, 8, 'N', 1},
      {0x62, "COM1 line 600 7N1", 600, 7, 'N', 1},
      {0x83, "COM1 line 1200 8N1", 1200, 8, 'N', 1},
      {0xAE, "COM1 line 2400 7O2", 2400, 7, 'O', 2},
      {0xD9, "COM1 line 4800 6E1", 4800, 6, 'E', 1},
      {0xF0, "COM1 line 9600 5N1", 9600, 5, 'N', 1},  // parity 10: none
      {0x03, "COM1 line 19200 8N1", 19200, 8, 'N', 1},
      {0x3A, "COM1 line 38400 7E1", 38400, 7, 'E', 1},
  };
  TestPc pc(Ports({1}));
  for (const LineCase& c : cases) {
    pc::Registers r = Fossil(0x00, 0, c.byte);
    EXPECT_EQ(r.ax, kRoom | kEmpty | kCarrier | kAlwaysSet) << c.event;
    EXPECT_EQ(Occurrences(pc, c.event), 1) << c.event;
    EXPECT_EQ(pc.Com(1).rate, c.rate);
    EXPECT_EQ(pc.Com(1).data_bits, c.data_bits);
    EXPECT_EQ(pc.Com(1).parity, c.parity);
    EXPECT_EQ(pc.Com(1).stop_bits, c.stop_bits);
  }
  // The same line again, and a byte that means the same line, are no change.
  Fossil(0x00, 0, 0x3A);
  EXPECT_EQ(Occurrences(pc, "COM1 line 38400 7E1"), 1);
  Fossil(0x00, 0, 0x03);
  Fossil(0x00, 0, 0x13);  // 19200 8N1 with parity code 10
  // One comes from the table and one from the 0x03 above, which follows 38400 7E1. The 0x13 adds
  // none, since the driver compares the decoded line and not the byte.
  EXPECT_EQ(Occurrences(pc, "COM1 line 19200 8N1"), 2);
}

// A driver whose port is locked at a rate starts there, tells the link so,
// and keeps the rate through every function 00h call: only the character
// format follows the program. Pacing runs at the locked rate.
TEST(FossilDriver, LockedRateHoldsThroughSetLine) {
  Options o = Ports({1, 2});
  o.locked_rates = {{1, 115200}};
  TestPc pc(o);
  Fossil(0x03, 0);
  EXPECT_EQ(Occurrences(pc, "COM1 line 115200 8N1"), 1);
  EXPECT_EQ(Occurrences(pc, "COM2 line 9600 8N1"), 1) << "a port without the option is as before";
  EXPECT_EQ(pc.Com(1).rate, 115200u);
  EXPECT_EQ(pc.Com(2).rate, 0u);
  const LineCase cases[] = {
      {0x43, "COM1 line 115200 8N1", 115200, 8, 'N', 1},  // 300 asked: format unchanged
      {0xAE, "COM1 line 115200 7O2", 115200, 7, 'O', 2},
      {0x3A, "COM1 line 115200 7E1", 115200, 7, 'E', 1},
      {0xE3, "COM1 line 115200 8N1", 115200, 8, 'N', 1},
  };
  for (const LineCase& c : cases) {
    SCOPED_TRACE(c.event);
    pc::Registers r = Fossil(0x00, 0, c.byte);
    EXPECT_EQ(r.ax, kRoom | kEmpty | kCarrier | kAlwaysSet);
    EXPECT_EQ(pc.Com(1).rate, c.rate);
    EXPECT_EQ(pc.Com(1).data_bits, c.data_bits);
    EXPECT_EQ(pc.Com(1).parity, c.parity);
    EXPECT_EQ(pc.Com(1).stop_bits, c.stop_bits);
  }
  for (const std::string& e : Events(pc)) {
    if (e.rfind("COM1 line", 0) == 0) {
      EXPECT_EQ(e.rfind("COM1 line 115200 ", 0), 0u) << e;
    }
  }
  EXPECT_EQ(Occurrences(pc, "COM1 line 115200 8N1"), 2) << "changes traced once each";
  EXPECT_EQ(Occurrences(pc, "COM1 line 115200 7O2"), 1);
  Fossil(0x00, 1, 0x43);
  EXPECT_EQ(Occurrences(pc, "COM2 line 300 8N1"), 1);

  // 100 characters of 10 bits at 115200 bit/s: 8680.6 microseconds.
  pc.Com(1).paced = true;
  const uint64_t t0 = pc::ElapsedMicros();
  for (int i = 0; i < 100; ++i) Fossil(0x01, 0, 'x');
  Fossil(0x08, 0);
  const uint64_t took = pc::ElapsedMicros() - t0;
  EXPECT_EQ(pc.Com(1).Sent(), std::string(100, 'x'));
  EXPECT_GE(took, 8680u);
  // The last characters may wait to go out as a batch, at most 5 ms.
  EXPECT_LE(took, 8682u + 5000);
}

// 0xE3 means 9600 8N1, the line the driver starts with, so the start state stays the only trace of
// it.
TEST(FossilDriver, SettingTheStartLineTracesNothing) {
  TestPc pc(Ports({1}));
  Fossil(0x00, 0, 0xE3);
  EXPECT_EQ(Occurrences(pc, "COM1 line 9600 8N1"), 1);
}

TEST(FossilDriver, TransmitAndReceiveWithoutPace) {
  TestPc pc(Ports({1}));
  pc::Registers r = Fossil(0x01, 0, 'A');
  EXPECT_EQ(r.ax, kRoom | kEmpty | kCarrier | kAlwaysSet);
  // A byte with all bits set must pass through as data like any other.
  Fossil(0x01, 0, 0xFF);
  EXPECT_EQ(pc.Com(1).Sent(), "A\xFF");

  pc.Com(1).Feed("xy");
  // A received character comes back in al with ah zero, so the whole of ax can be compared with
  // it.
  EXPECT_EQ(Fossil(0x02, 0).ax, 'x');
  EXPECT_EQ(Fossil(0x02, 0).ax, 'y');
  EXPECT_EQ(Fossil(0x03, 0).ah() & 0x01, 0);
  // Without pace neither direction costs emulated time.
  EXPECT_EQ(pc::ElapsedMicros(), 0u);
}

TEST(FossilDriver, ABurstOfInputIsTakenWithoutWaitingForTicks) {
  TestPc pc(Ports({1}));
  pc.Com(1).Feed(std::string(100, 'b'));
  int taken = 0;
  // The door's input loop: status, receive, then a look at the local keyboard.
  while ((Fossil(0x03, 0).ah() & 0x01) != 0) {
    Fossil(0x02, 0);
    ++taken;
    pc::KeyPressed();
  }
  EXPECT_EQ(taken, 100);
  // 54925 microseconds are one timer tick. A driver or keyboard poll that waited for a tick in
  // each round would need about a hundred of them here.
  EXPECT_LT(pc::ElapsedMicros(), 54925u);
}

// A caller who types only at a given moment of emulated time.
testpc::MemoryLink* later_link = nullptr;
// The moment in emulated microseconds from which TypeLater may feed its key.
uint64_t later_at = 0;
// Runs as a pump hook, which is the only way to give input while the test itself is blocked in a
// receive call. It clears the link after the first key, so later pumps feed nothing and the
// pointer isn't kept beyond its use.
void TypeLater() {
  if (later_link != nullptr && pc::ElapsedMicros() >= later_at) {
    later_link->Feed("k");
    later_link = nullptr;
  }
}

TEST(FossilDriver, ReceiveWaitsUntilACharacterComes) {
  TestPc pc(Ports({1}));
  later_link = &pc.Com(1);
  later_at = 2000000;
  // The link and the time are set before the hook is added, and the hook before the receive, since
  // the receive returns only when a key has come.
  pc::AddPumpHook(TypeLater);
  pc::Registers r = Fossil(0x02, 0);
  EXPECT_EQ(r.ax, 'k');
  EXPECT_GE(pc::ElapsedMicros(), 2000000u);
  EXPECT_LT(pc::ElapsedMicros(), 2000000u + 2 * 54925u);  // within a tick or so
}

// Bytes that came before the carrier was lost are still handed out. Only with an empty buffer does
// the receive give up, and without that end it would wait for ever.
TEST(FossilDriver, ReceiveDeliversBufferedInputThenEndsOnLostCarrier) {
  TestPc pc(Ports({1}));
  pc.Com(1).Feed("q");
  pc.Com(1).SetCarrier(false);
  EXPECT_EQ(Fossil(0x02, 0).ax, 'q');
  pc::Registers r = Fossil(0x02, 0);
  EXPECT_EQ(r.ax, 0x8000);  // no character: the line is gone
}

// A line byte and the time one character takes on that line. 0xBE is 2400 7E2: one start, seven
// data, one parity and two stop bits make 11 bits, or 4583333 nanoseconds.
struct PaceCase {
  uint8_t line_byte;
  uint64_t char_ns;  // start + data + parity + stop bits at the rate
};

TEST(FossilDriver, PacedOutputTakesOneCharacterTimeEach) {
  const PaceCase cases[] = {
      {0xE3, 10ull * 1000000000 / 9600},   // 9600 8N1
      {0xBE, 11ull * 1000000000 / 2400},   // 2400 7E2: 1+7+1+2
      {0x43, 10ull * 1000000000 / 300},    // 300 8N1
      {0x23, 10ull * 1000000000 / 38400},  // 38400 8N1
  };
  for (const PaceCase& c : cases) {
    TestPc pc(Ports({1}));
    pc.Com(1).paced = true;
    Fossil(0x00, 0, c.line_byte);
    uint64_t t0 = pc::ElapsedMicros();
    for (char ch : std::string("0123456789")) Fossil(0x01, 0, static_cast<uint8_t>(ch));
    EXPECT_EQ(pc.Com(1).Sent(), "") << int(c.line_byte);
    EXPECT_EQ(Fossil(0x03, 0).ah() & 0x40, 0);  // not empty
    Fossil(0x08, 0);
    uint64_t took = pc::ElapsedMicros() - t0;
    EXPECT_EQ(pc.Com(1).Sent(), "0123456789");
    EXPECT_GE(took * 1000, 10 * c.char_ns) << int(c.line_byte);
    // A wait for the line wakes once per batch of characters: the flush
    // ends at most 5 ms after the last one's time.
    EXPECT_LE(took * 1000, 10 * c.char_ns + 5000000) << int(c.line_byte);
    EXPECT_NE(Fossil(0x03, 0).ah() & 0x40, 0);
  }
}

TEST(FossilDriver, PacedCharacterArrivesAtTheEndOfItsTime) {
  TestPc pc(Ports({1}));
  pc.Com(1).paced = true;
  Fossil(0x01, 0, 'A');
  pc::WaitUntil(1041);  // 10 bits at 9600 take 1041.67 microseconds
  // The status call gives the driver a look at the clock, so that a character whose time is over
  // can reach the link.
  Fossil(0x03, 0);
  EXPECT_EQ(pc.Com(1).Sent(), "");
  pc::WaitUntil(1042);
  Fossil(0x03, 0);
  EXPECT_EQ(pc.Com(1).Sent(), "A");
}

TEST(FossilDriver, TransmitWaitsWhileTheBufferIsFull) {
  TestPc pc(Ports({1}));
  pc.Com(1).paced = true;
  // One character goes on the wire, 1024 fill the buffer.
  for (int i = 0; i < 1025; ++i) Fossil(0x01, 0, 'a');
  EXPECT_EQ(pc::ElapsedMicros(), 0u);
  EXPECT_EQ(Fossil(0x03, 0).ah() & 0x20, 0);  // no room
  Fossil(0x01, 0, 'b');
  // Until the first one had left, and those after it whose time came while
  // the wait lasted (the wait wakes for a batch, at most 5 ms late).
  const uint64_t waited = pc::ElapsedMicros();
  EXPECT_GE(waited, 1042u);
  EXPECT_LE(waited, 1042u + 5000);
  const size_t left = static_cast<size_t>(waited * 1000 / 1041667);
  EXPECT_EQ(pc.Com(1).Sent(), std::string(left, 'a'));
  // 'b' took one place of those the line freed; transmit without wait
  // fills the others, then refuses.
  size_t taken = 0;
  while (Fossil(0x0B, 0, 'c').ax == 1) ++taken;
  EXPECT_EQ(taken, left - 1);
}

TEST(FossilDriver, PacedInputComesAtTheLineRate) {
  TestPc pc(Ports({1}));
  pc.Com(1).paced = true;
  pc.Com(1).Feed("AB");
  EXPECT_EQ(Fossil(0x03, 0).ah() & 0x01, 0);
  pc::WaitUntil(1041);
  EXPECT_EQ(Fossil(0x03, 0).ah() & 0x01, 0);
  pc::WaitUntil(1042);
  EXPECT_EQ(Fossil(0x0C, 0).ax, 'A');  // peek
  EXPECT_EQ(Fossil(0x02, 0).ax, 'A');
  EXPECT_EQ(Fossil(0x02, 0).ax, 'B');  // waits for it, at most 5 ms past its time
  EXPECT_GE(pc::ElapsedMicros(), 2084u);
  EXPECT_LE(pc::ElapsedMicros(), 2084u + 5000);
  EXPECT_EQ(Fossil(0x0C, 0).ax, 0xFFFF);
}

TEST(FossilDriver, FlushEndsWhenTheCarrierDrops) {
  TestPc pc(Ports({1}));
  pc.Com(1).paced = true;
  for (int i = 0; i < 100; ++i) Fossil(0x01, 0, 'z');
  pc.Com(1).SetCarrier(false);
  Fossil(0x08, 0);
  EXPECT_EQ(pc.Com(1).Sent(), "");
  // Sending all 100 characters at 9600 8N1 would take about 104167 microseconds, so a lower time
  // shows that the flush gave up. The held output is gone too, as the empty bit below tells.
  EXPECT_LT(pc::ElapsedMicros(), 100000u);
  EXPECT_NE(Fossil(0x03, 0).ah() & 0x40, 0);
}

TEST(FossilDriver, CarrierChangesAreTracedOnce) {
  TestPc pc(Ports({2}));
  Fossil(0x03, 1);
  pc.Com(2).SetCarrier(false);
  EXPECT_EQ(Fossil(0x03, 1).al() & 0x80, 0);
  Fossil(0x03, 1);
  pc::Pump();
  // Two status calls and a pump saw the same lost carrier, and only the change itself is traced.
  EXPECT_EQ(Occurrences(pc, "COM2 carrier 0"), 1);
  pc.Com(2).SetCarrier(true);
  pc::Pump();  // seen at a pump without any call
  // The first of the two is the start state.
  EXPECT_EQ(Occurrences(pc, "COM2 carrier 1"), 2);
  EXPECT_NE(Fossil(0x03, 1).al() & 0x80, 0);
}

TEST(FossilDriver, InitialiseRaisesDtrAndKeepsTheLine) {
  TestPc pc(Ports({1}));
  Fossil(0x00, 0, 0xA3);  // 2400 8N1
  Fossil(0x06, 0, 0);     // lower DTR
  EXPECT_FALSE(pc.Com(1).dtr);
  EXPECT_EQ(Occurrences(pc, "COM1 dtr 0 rts 1"), 1);
  Fossil(0x04, 0);
  EXPECT_TRUE(pc.Com(1).dtr);
  EXPECT_TRUE(pc.Com(1).rts);
  // The first of the two is the start state, the second the raise by function 04h. Lowering it in
  // between is what makes the raise a change.
  EXPECT_EQ(Occurrences(pc, "COM1 dtr 1 rts 1"), 2);
  EXPECT_EQ(pc.Com(1).rate, 2400u);
  EXPECT_EQ(Occurrences(pc, "COM1 line 2400 8N1"), 1);
  EXPECT_EQ(Occurrences(pc, "COM1 line 9600 8N1"), 1);
  Fossil(0x04, 0);  // DTR already up: no change to trace
  EXPECT_EQ(Occurrences(pc, "COM1 dtr 1 rts 1"), 2);
}

// COM1 ends with DTR up and COM2 with DTR down, each as it was before function 05h. The single
// "dtr 1" event of each port is its start state, as initialising with DTR already up traces
// nothing.
TEST(FossilDriver, DeinitialiseLeavesDtrAsItIs) {
  TestPc pc(Ports({1, 2}));
  Fossil(0x04, 0);
  Fossil(0x05, 0);
  EXPECT_TRUE(pc.Com(1).dtr);
  Fossil(0x04, 1);
  Fossil(0x06, 1, 0);
  Fossil(0x05, 1);
  EXPECT_FALSE(pc.Com(2).dtr);
  EXPECT_EQ(Occurrences(pc, "COM1 dtr 1 rts 1"), 1);
  EXPECT_EQ(Occurrences(pc, "COM2 dtr 1 rts 1"), 1);
  EXPECT_EQ(Occurrences(pc, "COM2 dtr 0 rts 1"), 1);
}

TEST(FossilDriver, PurgeDropsBufferedBytes) {
  TestPc pc(Ports({1}));
  pc.Com(1).paced = true;
  Fossil(0x01, 0, '1');  // on the wire
  Fossil(0x01, 0, '2');
  Fossil(0x01, 0, '3');
  // Function 09h drops what waits in the buffer. The '1' has already begun its way on the wire and
  // still arrives.
  Fossil(0x09, 0);
  Fossil(0x08, 0);
  EXPECT_EQ(pc.Com(1).Sent(), "1");

  pc.Com(1).paced = false;
  pc.Com(1).Feed("abc");
  Fossil(0x03, 0);
  // Function 0Ah is the same for the input side: none of the three fed bytes is left to read.
  Fossil(0x0A, 0);
  EXPECT_EQ(Fossil(0x03, 0).ah() & 0x01, 0);
}

// The program halts without a flush while its seven characters are still held. The end itself has
// to let them out.
TEST(FossilDriver, HeldOutputReachesTheLinkAtTheEnd) {
  TestPc pc(Ports({1}));
  pc.Com(1).paced = true;
  int code = pc.Run([] {
    for (char ch : std::string("goodbye")) Fossil(0x01, 0, static_cast<uint8_t>(ch));
    pc::Halt(0);
  });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(pc.Com(1).Sent(), "goodbye");
}

// A caller who stays connected but takes nothing holds the end for two
// seconds without progress at most; the rest is dropped and the trace says
// how much. A link that keeps taking, however slowly, gets everything.
TEST(FossilDriver, TheEndWaitsTwoSecondsForALinkThatTakesNothing) {
  // Both kinds of link must behave alike: the two seconds come from the missing progress and not
  // from the line rate.
  for (bool paced : {false, true}) {
    TestPc pc(Ports({1, 2}));
    pc.Com(1).paced = pc.Com(2).paced = paced;
    testpc::MemoryLink& link = pc.Com(1);
    int code = pc.Run([&link] {
      Fossil(0x00, 0, 0xE3);  // 9600 8N1
      Fossil(0x01, 0, 'a');
      Fossil(0x01, 0, 'b');
      Fossil(0x08, 0);  // until they are out
      // Refusing starts only after the flush, so "ab" is surely out and exactly the nine
      // characters of "not taken" stay behind.
      link.refusing = true;
      // Function 0Bh doesn't wait for room, so the body can't get stuck on the refusing link
      // before it reaches the Halt.
      for (char ch : std::string("not taken")) Fossil(0x0B, 0, static_cast<uint8_t>(ch));
      for (char ch : std::string("bye")) Fossil(0x0B, 1, static_cast<uint8_t>(ch));
      pc::Halt(0);
    });
    const uint64_t ended_at = pc::ElapsedMicros();
    EXPECT_EQ(code, 0);
    EXPECT_EQ(pc.Com(1).Sent(), "ab") << paced;
    // The stuck COM1 must not cost COM2 its output.
    EXPECT_EQ(pc.Com(2).Sent(), "bye") << paced;
    EXPECT_EQ(Occurrences(pc, "COM1 dropped 9 bytes at end"), 1) << paced;
    for (const std::string& e : Events(pc)) EXPECT_NE(e.rfind("COM2 dropped", 0), 0u) << e;
    // The end goes on in order after the drop: the exit is traced last.
    EXPECT_EQ(Events(pc).back(), "exit 0");
    EXPECT_GE(ended_at, 2000000u) << paced;
    EXPECT_LT(ended_at, 3000000u) << paced;
  }
}

// With the carrier gone nobody can receive the held text, so the end drops it instead of sending
// it as it does on a live line.
TEST(FossilDriver, NothingIsPushedOutAfterTheCarrierDropped) {
  TestPc pc(Ports({1}));
  pc.Com(1).paced = true;
  testpc::MemoryLink& link = pc.Com(1);
  int code = pc.Run([&link] {
    for (char ch : std::string("goodbye")) Fossil(0x01, 0, static_cast<uint8_t>(ch));
    link.SetCarrier(false);
    pc::Halt(0);
  });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(pc.Com(1).Sent(), "");
}

}  // namespace
