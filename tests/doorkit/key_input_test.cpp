// GetKey: the caller's side with its cursor sequences, the local keyboard,
// the carrier, and what counts as activity.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "doorkit/console/key_input.h"
#include "doorkit/session/door_records.h"
#include "doorkit/session/door_state.h"
#include "platform/pc/timer.h"
#include "tests/doorkit/input_fixture.h"

namespace {

using inputtest::DoorSetup;
using inputtest::InputTest;
using inputtest::kEsc;
using inputtest::kReturned;

class KeyInputTest : public InputTest {
 protected:
  // Compared for equality with Door.LastKeyTicks. That works because the virtual clock stands
  // still between a key being read and this reading.
  uint32_t Ticks() {
    uint32_t t = 0;
    InDoor([&] { t = pc::BiosTicks(); });
    return t;
  }
};

TEST_F(KeyInputTest, NothingWaitingReturnsZeroAndClearsTheCallFlags) {
  Start();
  // Both starting values are tried, because a call that forced LastKeyLocal to a fixed value would
  // pass with one of them.
  for (bool last_local : {true, false}) {
    SCOPED_TRACE(last_local);
    Door.LastKeyLocal = last_local;
    Door.KeyUp = Door.KeyEnd = true;
    Door.SysopKeyHandled = true;
    EXPECT_EQ(Key(), 0);
    EXPECT_EQ(Door.LastKeyLocal, last_local);
    EXPECT_EQ(CursorFlags(), "");
    EXPECT_FALSE(Door.SysopKeyHandled);
  }
  EXPECT_EQ(Sent(), "");
}

// After an ESC from the caller, GetKey takes the next two characters whether or not they form a
// known sequence. The pairs with no flag cover unknown letters, swapped order, lower case and "O"
// in place of "[".
TEST_F(KeyInputTest, CallerCursorSequencesSetOneFlagAndAreConsumed) {
  struct Case {
    const char* pair;
    const char* flags;
  };
  const std::vector<Case> cases = {
      {"[A", "U"}, {"[B", "D"}, {"[C", "R"}, {"[D", "L"}, {"[H", "H"}, {"[K", "E"},
      {"xy", ""},  {"[Z", ""},  {"A[", ""},  {"[a", ""},  {"OA", ""},
  };
  Start();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pair);
    // Set to the opposite of what is expected, so the check below proves that this call changed
    // it.
    Door.LastKeyLocal = true;
    Caller(kEsc + c.pair);
    EXPECT_EQ(Key(), 27);
    EXPECT_EQ(CursorFlags(), c.flags);
    EXPECT_FALSE(Door.LastKeyLocal);
    // The two characters are gone and the flags last one call only.
    EXPECT_EQ(Key(), 0);
    EXPECT_EQ(CursorFlags(), "");
  }
}

TEST_F(KeyInputTest, PlainKeysFromEitherSideRestartTheInactivityClock) {
  Start();
  // Five seconds are about 91 BIOS ticks. Without the wait, LastKeyTicks could equal the current
  // tick even if GetKey had left it alone.
  Wait(5000);
  Caller("x");
  EXPECT_EQ(Key(), 'x');
  EXPECT_FALSE(Door.LastKeyLocal);
  EXPECT_EQ(Door.LastKeyTicks, Ticks());
  Wait(5000);
  Local("y");
  EXPECT_EQ(Key(), 'y');
  EXPECT_TRUE(Door.LastKeyLocal);
  EXPECT_EQ(Door.LastKeyTicks, Ticks());
  // ESC from the local keyboard outside a chat is a plain key.
  Local("<Esc>");
  EXPECT_EQ(Key(), 27);
  EXPECT_FALSE(Door.SysopKeyHandled);
}

// The return value 0 looks the same as no input at all; what tells the two apart is LastKeyLocal,
// which turns false because a byte was taken from the caller.
TEST_F(KeyInputTest, ByteZeroFromTheCallerIsNoKeyAndNoActivity) {
  Start();
  Wait(5000);
  const uint32_t before = Door.LastKeyTicks;
  Door.LastKeyLocal = true;
  Caller(std::string(1, '\0'));
  EXPECT_EQ(Key(), 0);
  EXPECT_EQ(Door.LastKeyTicks, before);
  EXPECT_FALSE(Door.LastKeyLocal);  // a character was read, from the caller
}

TEST_F(KeyInputTest, KeyOnBothSidesTheLocalOneWinsAndTheCallersIsLost) {
  Start();
  Caller("c");
  Local("L");
  Wait(100);
  EXPECT_EQ(Key(), 'L');
  EXPECT_TRUE(Door.LastKeyLocal);
  // Two further empty calls show that the caller's "c" was taken and dropped, not kept for later.
  EXPECT_EQ(Key(), 0);
  EXPECT_EQ(Key(), 0);
}

// The caller's cursor sequence is lost with its ESC when a local key comes in
// the same call: the call reports the local key alone, and at most one flag.
TEST_F(KeyInputTest, LocalKeyInTheSameCallDropsTheCallersCursorKeyFlag) {
  struct Case {
    const char* local;
    uint8_t key;
    const char* flags;
  };
  // The caller's "[A" would set U. With Down pressed locally just D may appear, and F10 sets no
  // flag although it also returns 0.
  const std::vector<Case> cases = {{"x", 'x', ""}, {"<Down>", 0, "D"}, {"<F10>", 0, ""}};
  Start();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.local);
    Caller(kEsc + "[A");
    Local(c.local);
    Wait(100);
    EXPECT_EQ(Key(), c.key);
    EXPECT_TRUE(Door.LastKeyLocal);
    EXPECT_EQ(CursorFlags(), c.flags);
    // Had the sequence been left in the buffer, its "[" would come back here as a plain key.
    EXPECT_EQ(Key(), 0);
  }
}

TEST_F(KeyInputTest, ExtendedLocalKeysReturnZeroAndAreNoActivity) {
  Start();
  for (const char* script : {"<Alt-F1>", "<Ins>", "<Del>", "<scan:200>", "<PgUp>", "<Up>"}) {
    SCOPED_TRACE(script);
    Wait(2000);
    // By now the clock is some 36 ticks past the last activity, so a call that restarted the
    // inactivity clock would change this value.
    const uint32_t before = Door.LastKeyTicks;
    Local(script);
    Wait(100);
    EXPECT_EQ(Key(), 0);
    EXPECT_TRUE(Door.LastKeyLocal);
    EXPECT_EQ(Door.LastKeyTicks, before);
  }
}

TEST_F(KeyInputTest, LocalSessionNeverAsksThePort) {
  DoorSetup setup;
  setup.local = true;
  Start(setup);
  Caller("x");
  // In a remote session a dropped carrier ends the door inside GetKey, so a normal return of 0
  // shows that the port was left alone.
  pc_->Com(inputtest::kCallerCom).SetCarrier(false);
  EXPECT_EQ(Key(), 0);  // neither the carrier nor the character was looked at
  Local("k");
  EXPECT_EQ(Key(), 'k');
  EXPECT_EQ(Key(), 0);
}

TEST_F(KeyInputTest, CarrierLostEndsTheDoorWithTheFlagWrittenBack) {
  Start();
  pc_->Com(inputtest::kCallerCom).SetCarrier(false);
  // GetKey does not return here: the door ends inside the call with exit code 0. The door file is
  // read afterwards, when the record has been written back.
  EXPECT_EQ(Run([] { GetKey(); }), 0);
  const std::string file = DoorFile();
  // Stops the test before the index below could run past a short or empty file.
  ASSERT_EQ(file.size(), DoorInfoRecord::kSize);
  EXPECT_EQ(file[DoorInfoField::CarrierLost], 1);
  EXPECT_EQ(Sent(), "");  // nothing is shown to anyone
}

TEST_F(KeyInputTest, LoneEscIsGivenUpAfterOneSecond) {
  Start();
  Caller(kEsc);
  const uint64_t start = Now();
  EXPECT_EQ(Key(), 27);
  const uint64_t waited = Now() - start;
  EXPECT_EQ(CursorFlags(), "");
  // BIOS ticks last about 55 ms, so a wait counted in ticks can fall short of a full second
  // depending on where in a tick it starts. The bounds allow nearly two ticks below the second and
  // nothing above it.
  EXPECT_GE(waited, 900000u);
  EXPECT_LE(waited, 1000000u);
  // What comes later is ordinary keys again.
  Caller("[A");
  EXPECT_EQ(Key(), '[');
  EXPECT_EQ(Key(), 'A');
  EXPECT_EQ(CursorFlags(), "");
}

// The "[" is taken together with the ESC and is not given back when the wait runs out, so the next
// key read is "B" and sets no flag.
TEST_F(KeyInputTest, EscWithOnlyOneFollowingCharIsGivenUpAfterOneSecond) {
  Start();
  Caller(kEsc + "[");
  const uint64_t start = Now();
  EXPECT_EQ(Key(), 27);
  const uint64_t waited = Now() - start;
  EXPECT_EQ(CursorFlags(), "");
  EXPECT_GE(waited, 900000u);
  EXPECT_LE(waited, 1000000u);
  Caller("B");
  EXPECT_EQ(Key(), 'B');
  EXPECT_EQ(CursorFlags(), "");
}

TEST_F(KeyInputTest, SequenceCharactersThatComeWithinTheSecondAreWaitedFor) {
  Start();
  Caller(kEsc);
  CallerAfter(0.6, "[");
  // Both times count from the same moment. The "C" comes 1.4 s after the ESC, so a single
  // one-second limit for the whole sequence would miss it; the wait starts afresh for the second
  // character.
  CallerAfter(1.4, "C");  // 0.8 s after the "["
  const uint64_t start = Now();
  EXPECT_EQ(Key(), 27);
  EXPECT_GE(Now() - start, 1400000u);
  EXPECT_EQ(CursorFlags(), "R");
  EXPECT_EQ(Key(), 0);
}

// The call that was waiting still returns the ESC. It stops at the hang-up after 0.3 s and does
// not use up its second; ending the door is left to the following call, which finds the carrier
// gone.
TEST_F(KeyInputTest, CarrierLostDuringTheEscWaitEndsItAndTheNextCallEndsTheDoor) {
  Start();
  Caller(kEsc);
  HangUpAfter(0.3);
  const uint64_t start = Now();
  EXPECT_EQ(Key(), 27);
  const uint64_t waited = Now() - start;
  EXPECT_GE(waited, 300000u);
  EXPECT_LT(waited, 500000u);
  EXPECT_EQ(CursorFlags(), "");
  EXPECT_EQ(Run([] { GetKey(); }), 0);
  EXPECT_EQ(DoorFile()[DoorInfoField::CarrierLost], 1);
}

}  // namespace
