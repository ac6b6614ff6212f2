// The sysop's hot keys: flags and their letters on the bar, the time keys,
// the capture switch, the macros, the cursor keys and the hang-up keys.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "doorkit/console/colour_codes.h"
#include "doorkit/console/sysop_keys.h"
#include "doorkit/session/door_records.h"
#include "doorkit/session/door_state.h"
#include "tests/doorkit/input_fixture.h"
#include "tests/support/door_fixture.h"

namespace {

using inputtest::DoorSetup;
using inputtest::InputTest;
using inputtest::kCapturePath;
using inputtest::kEsc;
using inputtest::kReturned;

// Each test queues sysop keys on the local keyboard, lets GetKey act on them, and reads the effect
// from the shared Door state, the top screen row, the bytes sent to the caller or the capture
// file. Where a key ends the door, the test calls GetKey inside Run and checks the record written
// to the door file.
class SysopKeysTest : public InputTest {
 protected:
  // One sysop key through GetKey, which consumes it.
  void Press(const std::string& key) {
    Local(key);
    // The 0 shows that the key is not handed on as input. The key's name is printed on failure
    // because many callers press keys in a loop.
    EXPECT_EQ(Key(), 0) << key;
  }
  // Offset 60 is column 61, and 14 characters hold the whole field, from the F of "Flags:" to the
  // closing bracket.
  std::string FlagsField() { return pc_->Row(1).substr(60, 14); }
  void Coded(const std::string& text) {
    InDoor([&] { WriteCoded(Text(text)); });
  }
};

// The steps build on each other: each expected field is the one before it with a single letter's
// case changed, so reordering or removing a step breaks those after it. Upper case means on, lower
// case off.
TEST_F(SysopKeysTest, AltKeysToggleTheFlagsAndTheBarFollows) {
  struct Step {
    const char* key;
    const char* field;
  };
  const std::vector<Step> steps = {
      {"<Alt-A>", "Flags:[ascqf-]"}, {"<Alt-A>", "Flags:[Ascqf-]"}, {"<Alt-S>", "Flags:[AScqf-]"},
      {"<Alt-C>", "Flags:[ASCqf-]"}, {"<Alt-F>", "Flags:[ASCqF-]"}, {"<Alt-Q>", "Flags:[ASCQF-]"},
      {"<Alt-S>", "Flags:[AsCQF-]"}, {"<Alt-Q>", "Flags:[AsCqF-]"},
  };
  DoorSetup setup;
  setup.status_bar = true;
  Start(setup);
  EXPECT_EQ(FlagsField(), "Flags:[Ascqf-]");
  for (const Step& s : steps) {
    SCOPED_TRACE(s.field);
    Press(s.key);
    EXPECT_EQ(FlagsField(), s.field);
    // Skips the seven characters of "Flags:[" and keeps the five letters, so "Flags:[AScqf-]"
    // gives "AScqf". The drawn letters and the stored flags are thus checked against the same
    // table entry.
    const std::string letters = std::string(s.field).substr(7, 5);
    // The first letter stands for the GraphicsMode text, while the other four are bytes of the
    // door record.
    EXPECT_EQ(Door.GraphicsMode.Str(), letters[0] == 'A' ? "ANS" : "ASC");
    EXPECT_EQ(GetU8(Door.DoorInfo.bytes, DoorInfoField::FlagS), letters[1] == 'S' ? 1 : 0);
    EXPECT_EQ(GetU8(Door.DoorInfo.bytes, DoorInfoField::ChatAvailable), letters[2] == 'C' ? 1 : 0);
    EXPECT_EQ(GetU8(Door.DoorInfo.bytes, DoorInfoField::CaptureOn), letters[3] == 'Q' ? 1 : 0);
    EXPECT_EQ(GetU8(Door.DoorInfo.bytes, DoorInfoField::FlagF), letters[4] == 'F' ? 1 : 0);
    EXPECT_FALSE(Door.SysopKeyHandled);
  }
  EXPECT_EQ(Sent(), "");  // the bar is local only
}

TEST_F(SysopKeysTest, FlagsChangeWithoutDrawingWhileTheBarIsOff) {
  Start();
  Coded("top line");
  // The rows are saved after the text is written, so a bar drawn over them by one of the keys
  // would show up as a difference.
  const std::string row1 = pc_->Row(1), row2 = pc_->Row(2);
  for (const char* key : {"<Alt-A>", "<Alt-S>", "<Alt-C>", "<Alt-F>"}) Press(key);
  EXPECT_EQ(pc_->Row(1), row1);
  EXPECT_EQ(pc_->Row(2), row2);
  EXPECT_EQ(Door.GraphicsMode.Str(), "ASC");
  EXPECT_EQ(GetU8(Door.DoorInfo.bytes, DoorInfoField::FlagS), 1);
  EXPECT_EQ(GetU8(Door.DoorInfo.bytes, DoorInfoField::ChatAvailable), 1);
  EXPECT_EQ(GetU8(Door.DoorInfo.bytes, DoorInfoField::FlagF), 1);
}

// Hiding the bar must blank the whole row as well as clear the flag in the record, and showing it
// must draw the name again.
TEST_F(SysopKeysTest, F10HidesAndShowsTheBar) {
  DoorSetup setup;
  setup.status_bar = true;
  Start(setup);
  ASSERT_EQ(pc_->Row(1).substr(0, 11), "John Caller");
  Press("<F10>");
  EXPECT_FALSE(DoorFlag(Door.DoorInfo, DoorInfoField::StatusBarOn));
  EXPECT_EQ(pc_->Row(1), std::string(80, ' '));
  Press("<F10>");
  EXPECT_TRUE(DoorFlag(Door.DoorInfo, DoorInfoField::StatusBarOn));
  EXPECT_EQ(pc_->Row(1).substr(0, 11), "John Caller");
}

// From 3600 seconds, one PgUp gives 3900, two PgDn give 3300 and two more PgUp return to 3900.
TEST_F(SysopKeysTest, PageKeysGiveAndTakeFiveMinutesWrittenBackAtTheEnd) {
  Start();
  Press("<PgUp>");
  EXPECT_EQ(SecondsLeft(Door.DoorInfo), 3900);
  Press("<PgDn>");
  Press("<PgDn>");
  EXPECT_EQ(SecondsLeft(Door.DoorInfo), 3300);
  Press("<PgUp>");
  Press("<PgUp>");
  // Queued with Local rather than Press, because the door ends inside GetKey and no key value
  // comes back to compare.
  Local("<Alt-X>");
  EXPECT_EQ(Run([] { GetKey(); }), 0);
  const int32_t written = SecondsLeft(WrittenRecord());
  EXPECT_LE(written, 3900);
  EXPECT_GE(written, 3898);  // the few ticks the session lasted
}

// 250 less 300 is -50, and the negative value is written as it is, not raised to zero. The lower
// bound leaves two seconds for the time the session takes.
TEST_F(SysopKeysTest, PgDnToZeroEndsTheDoorInTheSameGetKey) {
  DoorSetup setup;
  setup.seconds_left = 250;
  Start(setup);
  Local("<PgDn>");
  EXPECT_EQ(Run([] { GetKey(); }), 0);
  const int32_t written = SecondsLeft(WrittenRecord());
  EXPECT_LE(written, -50);
  EXPECT_GE(written, -52);
  EXPECT_EQ(Sent(), "");  // no warning, no message
}

TEST_F(SysopKeysTest, HangUpKeysWriteExactlyOneRecordWithEveryOtherByteUnchanged) {
  struct Case {
    const char* key;
    bool local;
  };
  for (const Case& c : std::vector<Case>{{"<Alt-H>", false}, {"<Alt-X>", false}, {"<Alt-H>", true}}) {
    SCOPED_TRACE(testing::Message() << c.key << (c.local ? " local" : " remote"));
    DoorSetup setup;
    setup.local = c.local;
    // The door file starts with three records, so the size check below proves that it is cut down
    // to one and not merely overwritten at its start.
    setup.door_file_records = 3;
    Start(setup);
    Local(c.key);
    EXPECT_EQ(Run([] { GetKey(); }), 0);
    const std::string file = DoorFile();
    ASSERT_EQ(file.size(), DoorInfoRecord::kSize);
    // The clock runs during the session, so the four bytes of the time are copied from the written
    // file into the expected image. That leaves the comparison to cover all the other bytes, and
    // the time gets its own range check below.
    std::string expected = doorfix::Image(door_);
    const std::string seconds = file.substr(DoorInfoField::SecondsLeft, 4);
    expected.replace(DoorInfoField::SecondsLeft, 4, seconds);
    EXPECT_EQ(file, expected);
    EXPECT_GE(SecondsLeft(WrittenRecord()), 3598);
    EXPECT_LE(SecondsLeft(WrittenRecord()), 3600);
  }
}

// Text written while the capture is off still goes to the caller but leaves no gap or mark in the
// file. The contents are read only after Alt-Q has switched the capture off.
TEST_F(SysopKeysTest, CaptureOnOffOnAppendsToTheSameFile) {
  Start();
  EXPECT_FALSE(pc_->Exists(kCapturePath));
  Press("<Alt-Q>");
  EXPECT_TRUE(pc_->Exists(kCapturePath));
  Coded("one ");
  Press("<Alt-Q>");
  EXPECT_EQ(pc_->ReadFile(kCapturePath), "one ");
  Coded("unseen ");
  Press("<Alt-Q>");
  Coded("three");
  Press("<Alt-Q>");
  EXPECT_EQ(pc_->ReadFile(kCapturePath), "one three");
  EXPECT_EQ(Sent(), "one unseen three");
}

TEST_F(SysopKeysTest, CaptureAppendsToAFileThatExists) {
  for (bool on_at_start : {false, true}) {
    SCOPED_TRACE(on_at_start ? "opened by start-up" : "switched on");
    DoorSetup setup;
    setup.capture = on_at_start;
    setup.capture_file = "old ";
    Start(setup);
    // When start-up has already opened the capture, this press would switch it off and "new" would
    // be lost. Either way the capture is on here, and the Alt-Q after the text turns it off.
    if (!on_at_start) Press("<Alt-Q>");
    Coded("new");
    Press("<Alt-Q>");
    EXPECT_FALSE(DoorFlag(Door.DoorInfo, DoorInfoField::CaptureOn));
    EXPECT_EQ(pc_->ReadFile(kCapturePath), "old new");
  }
}

// Shift-F1 to Shift-F10 stand for macros 1 to 10 and Ctrl-F1 to Ctrl-F10 for 11 to 20, so Ctrl-F5
// sends macro 15.
TEST_F(SysopKeysTest, MacroKeysSendTheirMacroAndEndInput) {
  struct Case {
    const char* key;
    int macro;
  };
  const std::vector<Case> cases = {
      {"<Shift-F1>", 1}, {"<Shift-F2>", 2}, {"<Shift-F10>", 10},
      {"<Ctrl-F1>", 11}, {"<Ctrl-F5>", 15}, {"<Ctrl-F10>", 20},
  };
  DoorSetup setup;
  for (int n = 1; n <= 20; ++n) setup.macros.push_back({n, "macro " + std::to_string(n) + "."});
  // Macro 1 sits at index 0. Its @X0E is background 0 with foreground 14, so the caller gets a
  // reset and bold yellow before "Hi", not the code itself.
  setup.macros[0].second = "@X0EHi";
  Start(setup);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    Press(c.key);
    // GetKey answers 0 for a macro key as for the other sysop keys, so this flag is what tells a
    // waiting input routine to stop.
    EXPECT_TRUE(Door.SysopKeyHandled);
    const std::string expected =
        c.macro == 1 ? kEsc + "[0m" + kEsc + "[1;33mHi" : "macro " + std::to_string(c.macro) + ".";
    EXPECT_EQ(Sent(), expected);
    ClearSent();
  }
}

// The flag depends on the key and not on whether there was any text to send.
TEST_F(SysopKeysTest, AnEmptyMacroSendsNothingYetEndsInput) {
  Start();
  Press("<Shift-F3>");
  EXPECT_TRUE(Door.SysopKeyHandled);
  EXPECT_EQ(Sent(), "");
}

// Each key replaces the flag of the one before, so the loop would fail if flags added up. The last
// GetKey, with no key waiting, clears the flag too, so a caller has to look at it before asking
// for the next key.
TEST_F(SysopKeysTest, LocalCursorKeysSetTheirFlag) {
  struct Case {
    const char* key;
    const char* flags;
  };
  const std::vector<Case> cases = {{"<Up>", "U"},     {"<Down>", "D"}, {"<Left>", "L"},
                                   {"<Right>", "R"}, {"<Home>", "H"}, {"<End>", "E"}};
  Start();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    Press(c.key);
    EXPECT_EQ(CursorFlags(), c.flags);
    EXPECT_FALSE(Door.SysopKeyHandled);
  }
  EXPECT_EQ(Key(), 0);
  EXPECT_EQ(CursorFlags(), "");
}

TEST_F(SysopKeysTest, OtherExtendedKeysDoNothing) {
  DoorSetup setup;
  setup.status_bar = true;
  Start(setup);
  const DoorInfoRecord before = Door.DoorInfo;
  for (const char* key : {"<Alt-F1>", "<Alt-F10>", "<Ins>", "<Del>", "<Alt-Z>", "<F2>", "<scan:104>",
                          "<scan:255>"}) {
    SCOPED_TRACE(key);
    Press(key);
    EXPECT_EQ(CursorFlags(), "");
    EXPECT_FALSE(Door.SysopKeyHandled);
    EXPECT_FALSE(Door.ChatActive);
  }
  // Comparing the whole record catches a change in a field that no one thought to name.
  // GraphicsMode is kept beside the record, so it needs its own check.
  EXPECT_EQ(doorfix::Image(Door.DoorInfo), doorfix::Image(before));
  EXPECT_EQ(Door.GraphicsMode.Str(), "ANS");
  EXPECT_EQ(Sent(), "");
}

}  // namespace
