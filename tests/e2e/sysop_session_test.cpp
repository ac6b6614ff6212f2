// The sysop's side of a running page, end to end: the status bar, the hot
// keys, the time limits, carrier loss, the chat that answers a page, macros
// and the capture file; the real programs on the virtual clock.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/e2e_pager_texts.h"
#include "tests/support/e2e_support.h"

namespace {

using e2e::CallerStream;
using e2e::Node;
using e2e::Outcome;
using e2e::Printable;
using e2e::RecordImage;
using e2e::Screen;

const std::string kPrograms[] = {"vantorel-fossil", "vantorel-uart"};

// Test names may hold only letters, digits and underscores, so the hyphenated program names cannot
// be used as they are.
std::string ProgramName(const std::string& p) { return p == "vantorel-uart" ? "Uart" : "Fossil"; }

// Takes the whole door file as the image, whatever its size. With more than one record in the
// file, the field offsets reach the first one; tests that care about the count check the size as
// well.
RecordImage WrittenRecord(const Node& node) {
  RecordImage r(e2e::kDoorRecordSize);
  r.bytes = node.DoorFile();
  return r;
}

// A caller on COM1 of the FOSSIL build, tones off so a page times out in 3.4 s.
void CallerNode(Node& node) {
  node.door.SetU8(e2e::door::LocalSession, 0);
  node.config.SetU8(e2e::config::PagerTones, 0);
  node.caller = true;
}

// The stream up to the reason prompt.
CallerStream UpToReason(bool ansi = true) {
  CallerStream s(ansi);
  e2e::StreamFrame(s, "Thu, 12:00");
  e2e::StreamWaiting(s);
  e2e::StreamReasonPrompt(s);
  return s;
}

// ---------------------------------------------------------------- status bar

std::string BarRow1(const std::string& flags, const std::string& left) {
  // The fields and the blanks between them fill the row exactly: 28 + 1 + 12 + 1 + 17 + 1 + 14 + 1
  // + 5 = 80. This puts "Left:" at column 43 and "Flags:" at column 61, where other tests look for
  // them.
  std::string name = "Demo Caller" + std::string(17, ' ');
  // The text in left must not exceed 11 characters: the padding count is unsigned and would wrap
  // round to a huge number.
  std::string left_field = "Left: " + left + std::string(11 - left.size(), ' ');
  return name + " " + "SecLvl:[20 ]" + " " + left_field + " " + "Flags:[" + flags + "-]" + " " +
         "300kb";
}

// Also 80 cells: 28 + 1 + 12 + 1 for the first two fields, then 19 for the uploads and 19 for the
// downloads.
const std::string kBarRow2 = "Sample Town" + std::string(17, ' ') + " " + "CnfAxs:[ABC]" + " " +
                             "UL:1234(7)" + std::string(9, ' ') + "DL:5678(12)" +
                             std::string(8, ' ');

class StatusBar : public ::testing::TestWithParam<std::string> {};

TEST_P(StatusBar, BothRowsWithTheirColours) {
  Node node;
  node.door.SetU8(e2e::door::ChatAvailable, 0);  // the pager ends at once
  node.door.SetU8(e2e::door::FlagF, 1);
  Outcome o = node.Run(GetParam());
  EXPECT_EQ(o.exit_code, 0) << o.err;
  Screen s = node.ScreenDump();
  ASSERT_TRUE(s.valid);
  // Capitals mark what is on: the session is ANS and FlagF was set above, while chat was turned
  // off. The 60 is 3600 seconds in minutes.
  EXPECT_EQ(s.Row(1), BarRow1("AscqF", "60"));
  EXPECT_EQ(s.Row(2), kBarRow2);
  for (int r = 1; r <= 2; ++r) {
    // 0x1F is bright white on blue. ASSERT stops at the first wrong cell instead of reporting up
    // to 160 of them.
    for (int c = 1; c <= 80; ++c) ASSERT_EQ(s.Attr(r, c), 0x1F) << r << "," << c;
  }
}

TEST_P(StatusBar, PendingPageShowsTheNameBlinkingInTheHighlight) {
  Node node;
  node.door.SetU8(e2e::door::ChatAvailable, 0);
  node.door.SetU8(e2e::door::PagePending, 1);
  node.door.SetText(e2e::door::UserName, "A Caller With A Very Long Name");
  Outcome o = node.Run(GetParam());
  EXPECT_EQ(o.exit_code, 0) << o.err;
  Screen s = node.ScreenDump();
  ASSERT_TRUE(s.valid);
  // The name is cut to its 28 cells; column 29 is the separator and keeps the bar's normal colour,
  // so the highlight must end with the name field.
  EXPECT_EQ(s.At(1, 1, 29), "A Caller With A Very Long Na ");
  // 0x9E is the blink bit 0x80, blue background 0x10 and yellow foreground 0x0E.
  for (int c = 1; c <= 28; ++c) EXPECT_EQ(s.Attr(1, c), 0x9E) << c;
  EXPECT_EQ(s.Attr(1, 29), 0x1F);
}

TEST_P(StatusBar, F10TwiceGivesTheBarBackAndKeepsTheCursor) {
  for (int presses : {1, 2}) {
    Node node;
    // Alt-H ends the door through the kit, which writes the record back, so that the flag can be
    // checked after either number of presses.
    node.keys = presses == 1 ? "<F10><Alt-H>" : "<F10><F10><Alt-H>";
    Outcome o = node.Run(GetParam());
    EXPECT_EQ(o.exit_code, 0) << o.err;
    Screen s = node.ScreenDump();
    ASSERT_TRUE(s.valid);
    if (presses == 1) {
      for (int r = 1; r <= 2; ++r) {
        // With the bar off its two rows are blank with attribute 0x00, black on black. The window
        // below does not move up into them, which is why the cursor is expected on the same row in
        // both cases.
        EXPECT_EQ(s.Row(r), std::string(80, ' '));
        for (int c = 1; c <= 80; ++c) ASSERT_EQ(s.Attr(r, c), 0x00) << r << "," << c;
      }
    } else {
      EXPECT_EQ(s.Row(1), BarRow1("AsCqf", "60"));
      EXPECT_EQ(s.Row(2), kBarRow2);
      EXPECT_EQ(s.Attr(1, 1), 0x1F);
    }
    // The cursor stays on the reason field's first cell (window row 4).
    EXPECT_EQ(s.cursor_col, 14);
    // Window row 4 plus the two rows of the bar.
    EXPECT_EQ(s.cursor_row, 6);
    EXPECT_EQ(WrittenRecord(node).U8(e2e::door::StatusBarOn), presses == 1 ? 0 : 1);
  }
}

INSTANTIATE_TEST_SUITE_P(Programs, StatusBar, ::testing::ValuesIn(kPrograms),
                         [](const auto& info) { return ProgramName(info.param); });

// ---------------------------------------------------------------- hot keys

struct FlagKey {
  const char* key;
  const char* letters;
  size_t field;       // the record flag it toggles (0: none)
  uint8_t start = 0;  // the flag as the BBS wrote it
};

class FlagKeys : public ::testing::TestWithParam<std::tuple<std::string, FlagKey>> {};

// Presses one key at the reason prompt, then ends with Alt-H so that the record is written. The
// letters on the bar show the state in the running door, the record shows what is handed back.
TEST_P(FlagKeys, LettersFollowEachKeyAndTheRecordKeepsIt) {
  const FlagKey& k = std::get<1>(GetParam());
  Node node;
  // A field of 0 stands for no flag here, so the Alt-A case leaves the record as the node made it
  // and skips the check of the toggled byte below.
  if (k.field != 0) node.door.SetU8(k.field, k.start);
  node.keys = std::string("<") + k.key + "><Alt-H>";
  Outcome o = node.Run(std::get<0>(GetParam()));
  EXPECT_EQ(o.exit_code, 0) << o.err;
  Screen s = node.ScreenDump();
  ASSERT_TRUE(s.valid);
  EXPECT_EQ(s.At(1, 61, 14), std::string("Flags:[") + k.letters + "-]");
  RecordImage r = WrittenRecord(node);
  if (k.field != 0) {
    // Toggling does not flip a bit: a start of 0 gives 1, and both 1 and 2 give 0.
    EXPECT_EQ(r.U8(k.field), k.start == 0 ? 1 : 0);
  }
  // Alt-A changes the session's mode, never the record's text.
  EXPECT_EQ(r.bytes.substr(e2e::door::Graphics, 4), std::string("\x03" "ANS"));
  // The capture file appears only in the case that turns capture on; the other keys must not
  // create it.
  EXPECT_EQ(node.Exists("BBS/PAGER/KVCAP1.CAP"), std::string(k.key) == "Alt-Q");
}

INSTANTIATE_TEST_SUITE_P(
    Programs, FlagKeys,
    ::testing::Combine(::testing::ValuesIn(kPrograms),
                       ::testing::Values(FlagKey{"Alt-A", "asCqf", 0},
                                         FlagKey{"Alt-S", "ASCqf", e2e::door::FlagS},
                                         FlagKey{"Alt-C", "Ascqf", e2e::door::ChatAvailable, 1},
                                         FlagKey{"Alt-Q", "AsCQf", e2e::door::CaptureOn},
                                         FlagKey{"Alt-F", "AsCqF", e2e::door::FlagF},
                                         // A flag byte of 2 is on; toggled it becomes 0.
                                         FlagKey{"Alt-F", "AsCqf", e2e::door::FlagF, 2})),
    [](const auto& info) {
      const FlagKey& k = std::get<1>(info.param);
      // The start value is part of the name because Alt-F occurs twice, from 0 and from 2, and
      // test names within a suite must differ.
      std::string name = ProgramName(std::get<0>(info.param)) + "_" + k.key + "_from" +
                         std::to_string(k.start);
      for (char& c : name) c = c == '-' ? '_' : c;
      return name;
    });

// Keys come half a second past a whole second, so that the whole seconds the
// door counts (at 18.2 ticks a second) do not depend on where a tick falls.
class HotKeys : public ::testing::TestWithParam<std::string> {};

TEST_P(HotKeys, PgUpAndPgDnChangeTheSecondsWrittenBack) {
  struct Case {
    const char* key;
    int32_t seconds;  // 3600 +- 300, less the 30 s spent
    const char* left;
  };
  // PgUp: 3600 - 30 + 300 = 3870 seconds, which is 64.5 minutes and shows as 64. PgDn: 3600 - 30 -
  // 300 = 3270 seconds, 54.5 minutes, shown as 54. The minutes are cut, not rounded.
  for (const Case& c : {Case{"PgUp", 3870, "64"}, Case{"PgDn", 3270, "54"}}) {
    Node node;
    node.keys = std::string("<wait:30.5><") + c.key + "><Alt-H>";
    Outcome o = node.Run(GetParam());
    EXPECT_EQ(o.exit_code, 0) << o.err;
    EXPECT_EQ(WrittenRecord(node).I32(e2e::door::SecondsLeft), c.seconds) << c.key;
    Screen s = node.ScreenDump();
    ASSERT_TRUE(s.valid);
    EXPECT_EQ(s.At(1, 43, 17), "Left: " + std::string(c.left) + std::string(9, ' ')) << c.key;
  }
}

TEST_P(HotKeys, AltHAndAltXWriteExactlyOneRecordWithUnusedBytesKept) {
  for (const char* key : {"Alt-H", "Alt-X"}) {
    Node node;
    node.door.FillUnused(e2e::DoorRecordUsedRanges());
    // Three records: the kit reads the first and writes back exactly one.
    RecordImage other = node.door;
    // A different name in the later records makes it visible if one of them were read or written
    // back in place of the first.
    other.SetText(e2e::door::UserName, "Someone Else");
    // The node must not write its own single record over the three-record file made on the next
    // line.
    node.write_door = false;
    node.WriteFile("BBS/PAGER/KVDOOR.1", node.door.bytes + other.bytes + other.bytes);
    node.keys = std::string("<wait:30.5><") + key + ">";
    Outcome o = node.Run(GetParam());
    EXPECT_EQ(o.exit_code, 0) << o.err;
    RecordImage expect = node.door;
    expect.SetI32(e2e::door::SecondsLeft, 3600 - 30);
    // The comparison covers the whole file, so a record left over at the end fails it just as a
    // changed unused byte does.
    EXPECT_EQ(Printable(node.DoorFile()), Printable(expect.bytes)) << key;
  }
}

// No key is ever pressed, so the reason prompt waits until the limit. The waiting notice still on
// the screen at the end shows that no paging was started on the way out.
TEST_P(HotKeys, InactivityEndsTheDoorSilentlyAfter300Seconds) {
  Node node;
  Outcome o = node.Run(GetParam());
  EXPECT_EQ(o.exit_code, 0) << o.err;
  // Stays -1 when the trace has no normal exit, and the lower bound below then fails.
  double exit_at = -1;
  for (const auto& line : node.Trace()) {
    if (line.event == "exit 0") exit_at = line.seconds;
  }
  EXPECT_GE(exit_at, 299.5);
  EXPECT_LE(exit_at, 301.5);
  EXPECT_EQ(WrittenRecord(node).I32(e2e::door::SecondsLeft), 3300);
  EXPECT_EQ(node.DoorFile().size(), e2e::kDoorRecordSize);
  Screen s = node.ScreenDump();
  ASSERT_TRUE(s.valid);
  EXPECT_EQ(s.At(10, 40, 34), "WAiTiNG FOR iNPUT ...             ");
  for (int r = 12; r <= 25; ++r) EXPECT_EQ(s.RowTrimmed(r), "") << "row " << r;
}

INSTANTIATE_TEST_SUITE_P(Programs, HotKeys, ::testing::ValuesIn(kPrograms),
                         [](const auto& info) { return ProgramName(info.param); });

// The caller's stream must stop right after the reason prompt, with no farewell text. The carrier
// flag stays 0, which tells this end apart from a hangup.
TEST(HotKeysCaller, InactivityEndSendsNothingMore) {
  Node node;
  CallerNode(node);
  Outcome o = node.Run("vantorel-fossil");
  EXPECT_EQ(o.exit_code, 0) << o.err;
  EXPECT_EQ(Printable(node.Sent()), Printable(UpToReason().Bytes()));
  EXPECT_EQ(WrittenRecord(node).U8(e2e::door::CarrierLost), 0);
}

// ---------------------------------------------------------------- time limit

const std::string kWarning = "\r\nWarning only 2 minutes left!!!\r\n\n";

TEST(TimeLimit, WarningShownOnceWhileTheTimeFalls) {
  Node node;
  CallerNode(node);
  node.door.SetI32(e2e::door::SecondsLeft, 100);
  node.keys = "<wait:30>a<wait:30>b<wait:0.5><Alt-H>";
  Outcome o = node.Run("vantorel-fossil");
  EXPECT_EQ(o.exit_code, 0) << o.err;
  CallerStream expect = UpToReason();
  // 100 seconds are already under the two-minute limit, so the warning comes before the first
  // letter is typed. The fall from 100 to 40 seconds must not bring it a second time.
  expect.Coded(kWarning);
  e2e::StreamTyped(expect, "ab", false);
  EXPECT_EQ(Printable(node.Sent()), Printable(expect.Bytes()));
  // The end comes at 60.5 s, of which 60 whole seconds are counted, leaving 40.
  EXPECT_EQ(WrittenRecord(node).I32(e2e::door::SecondsLeft), 100 - 60);
}

TEST(TimeLimit, WarningAgainAfterPgUpAndANewFall) {
  Node node;
  CallerNode(node);
  node.door.SetI32(e2e::door::SecondsLeft, 100);
  // PgUp at 5 s: 395 s left, the warning is armed again; it comes back when
  // 120 s are left, at 280 s. The keys keep the inactivity limit away.
  node.keys = "<wait:5><PgUp><wait:100>b<wait:100>c<wait:85.5><Alt-H>";
  Outcome o = node.Run("vantorel-fossil");
  EXPECT_EQ(o.exit_code, 0) << o.err;
  CallerStream expect = UpToReason();
  expect.Coded(kWarning);
  // The b comes at 105 s and the c at 205 s, so both stand between the first warning and the one
  // at 280 s. The Alt-H at 290.5 s follows about ten seconds later.
  e2e::StreamTyped(expect, "bc", false);
  expect.Coded(kWarning);
  EXPECT_EQ(Printable(node.Sent()), Printable(expect.Bytes()));
  // 100 + 300 from PgUp gives 400; less the 290 whole seconds spent, 110 are left.
  EXPECT_EQ(WrittenRecord(node).I32(e2e::door::SecondsLeft), 400 - 290);
}

// The frame and the reason prompt still go out, since the time is looked at only when a key is
// polled for. No two-minute warning is expected, and the record keeps 0 rather than a negative
// number.
TEST(TimeLimit, NoTimeLeftEndsTheDoorAtTheFirstKeyPoll) {
  Node node;
  CallerNode(node);
  node.door.SetI32(e2e::door::SecondsLeft, 0);
  Outcome o = node.Run("vantorel-fossil");
  EXPECT_EQ(o.exit_code, 0) << o.err;
  EXPECT_EQ(Printable(node.Sent()), Printable(UpToReason().Bytes()));
  EXPECT_EQ(WrittenRecord(node).I32(e2e::door::SecondsLeft), 0);
}

// ---------------------------------------------------------------- carrier

TEST(Carrier, LostDuringThePromptEndsTheSessionWithTheFlagSet) {
  Node node;
  CallerNode(node);
  node.caller_script = "wh<wait:1><hangup>";
  Outcome o = node.Run("vantorel-fossil");
  EXPECT_EQ(o.exit_code, 0) << o.err;
  CallerStream expect = UpToReason();
  // The false leaves out the line end: the caller hangs up with the reason half typed, and nothing
  // may follow the two echoed letters.
  e2e::StreamTyped(expect, "wh", false);
  EXPECT_EQ(Printable(node.Sent()), Printable(expect.Bytes()));
  RecordImage r = WrittenRecord(node);
  // The loss of the carrier still writes the record back, and exactly one of it.
  ASSERT_EQ(r.bytes.size(), e2e::kDoorRecordSize);
  EXPECT_EQ(r.U8(e2e::door::CarrierLost), 1);
  EXPECT_EQ(r.U8(e2e::door::SysopChatted), 0);
}

TEST(Carrier, LostDuringAChat) {
  Node node;
  CallerNode(node);
  // Set beforehand so that the chat has a pending page to clear; the record must show that even
  // though the chat never ends normally.
  node.door.SetU8(e2e::door::PagePending, 1);
  node.keys = "<wait:1><F1>";
  node.caller_script = "<wait:2>hi<wait:1><hangup>";
  Outcome o = node.Run("vantorel-fossil");
  EXPECT_EQ(o.exit_code, 0) << o.err;
  CallerStream expect = UpToReason();
  expect.Coded("\r\n\nThis is Sysop, How can I help you?\r\n");
  // The sysop's colour goes out with the greeting although the sysop types nothing. The caller's
  // first letter then switches to the caller's colour. After the hangup no closing text is sent.
  expect.Coded("@X02");
  expect.Coded("@X05");
  e2e::StreamTyped(expect, "hi", false);
  EXPECT_EQ(Printable(node.Sent()), Printable(expect.Bytes()));
  RecordImage r = WrittenRecord(node);
  EXPECT_EQ(r.U8(e2e::door::CarrierLost), 1);
  EXPECT_EQ(r.U8(e2e::door::SysopChatted), 1);
  EXPECT_EQ(r.U8(e2e::door::PagePending), 0);
}

// ---------------------------------------------------------------- chat

struct ChatEnd {
  // In each case just one of the two endings holds keys; the other is empty, so only one side ends
  // the chat.
  const char* name;
  const char* caller_end;  // what the caller sends to end it (at 4 s)
  const char* local_end;   // what the sysop presses to end it (at 4 s)
};

class Chat : public ::testing::TestWithParam<std::tuple<std::string, ChatEnd>> {};

// On the clock: the caller types why at once, F1 opens the chat at 1 s, the sysop writes at 2 s,
// the caller at 3 s, and the chat ends at 4 s. The caller's q waits until about 24 s, long after
// the 3.4 s of paging, so it is read by the prompt.
TEST_P(Chat, F1DuringTheReasonAnswersThePage) {
  const bool ansi = std::get<0>(GetParam()) == "ANS";
  const ChatEnd& end = std::get<1>(GetParam());
  Node node;
  CallerNode(node);
  node.door.SetText(e2e::door::Graphics, std::get<0>(GetParam()));
  node.keys = std::string("<wait:1><F1><wait:1>hello<wait:2>") + end.local_end;
  node.caller_script = std::string("why<wait:3>hi there<Enter><wait:1>") + end.caller_end +
                       "<wait:20>q<Enter>";
  Outcome o = node.Run("vantorel-fossil");
  EXPECT_EQ(o.exit_code, 0) << o.err;

  CallerStream expect = UpToReason(ansi);
  e2e::StreamTyped(expect, "why", false);
  expect.Coded("\r\n\nThis is Sysop, How can I help you?\r\n");
  expect.Coded("@X02");
  e2e::StreamTyped(expect, "hello", false);
  expect.Coded("@X05");
  e2e::StreamTyped(expect, "hi there", true);
  // The word is taken in any mix of cases and is echoed like other text before the closing line,
  // which here carries a colour code of its own.
  if (std::string(end.name) == "Exit") {
    e2e::StreamTyped(expect, "eXiT", true);
    expect.Coded("\r\n\n@X07Ending Chat.\r\n");
  } else {
    // The sysop's key ends it: the plain closing text, then the sysop's
    // colour once more, since the key came from the other side.
    expect.Coded("\r\n\nEnding Chat.\r\n");
    expect.Coded("@X02");
  }
  // The reason ends early; the paging starts.
  e2e::StreamPagingStart(expect);
  // All 34 blocks are expected: the chat's last key must not be left waiting, or it would stop the
  // paging at once.
  e2e::StreamBlocks(expect, 34);
  e2e::StreamUnavailable(expect);
  e2e::StreamAskAgain(expect);
  e2e::StreamTyped(expect, "q", true);
  EXPECT_EQ(Printable(node.Sent()), Printable(expect.Bytes()));
}

INSTANTIATE_TEST_SUITE_P(
    Ends, Chat,
    ::testing::Combine(::testing::Values("ANS", "ASC"),
                       ::testing::Values(ChatEnd{"Exit", "eXiT<Enter>", ""},
                                         ChatEnd{"F1", "", "<F1>"},
                                         ChatEnd{"Esc", "", "<Esc>"})),
    [](const auto& info) {
      return std::get<0>(info.param) + "_" + std::get<1>(info.param).name;
    });

TEST(Chat, SysopChattedAndPendingClearedReachTheRecord) {
  Node node;
  node.door.SetU8(e2e::door::PagePending, 1);
  // Alt-H is needed after the chat because only the kit's own end writes the record back;
  // answering the pager's prompt with q would leave the file as it was.
  node.keys = "<F1>hi<Enter>EXIT<Enter><Alt-H>";
  Outcome o = node.Run("vantorel-fossil");
  EXPECT_EQ(o.exit_code, 0) << o.err;
  RecordImage r = WrittenRecord(node);
  EXPECT_EQ(r.U8(e2e::door::SysopChatted), 1);
  EXPECT_EQ(r.U8(e2e::door::PagePending), 0);
}

// ---------------------------------------------------------------- macros

TEST(Macro, ShiftF1SendsTheMacroAndEndsTheReason) {
  Node node;
  CallerNode(node);
  const std::string macro = "@X0EHello, @X0Bhow can I help?";
  node.config.SetText(e2e::config::SysopMacros, macro);
  node.keys = "<wait:1><Shift-F1>";
  // The caller sends no Enter after ab: the macro alone ends the reason. The paging then runs from
  // about 1 s to 4.4 s, so the q at 10 s meets the prompt.
  node.caller_script = "ab<wait:10>q<Enter>";
  Outcome o = node.Run("vantorel-fossil");
  EXPECT_EQ(o.exit_code, 0) << o.err;
  CallerStream expect = UpToReason();
  e2e::StreamTyped(expect, "ab", false);
  // The macro passes through the same colour-code translation as the pager's own texts, and no
  // line end is added after it.
  expect.Coded(macro);
  e2e::StreamPagingStart(expect);
  e2e::StreamBlocks(expect, 34);
  e2e::StreamUnavailable(expect);
  e2e::StreamAskAgain(expect);
  e2e::StreamTyped(expect, "q", true);
  EXPECT_EQ(Printable(node.Sent()), Printable(expect.Bytes()));
}

TEST(Macro, CtrlF10SendsMacroTwenty) {
  Node node;
  CallerNode(node);
  // Macro 20 is the last slot counted from zero as 19, at 66 * 19 = 1254 bytes from the start of
  // the macros.
  node.config.SetText(e2e::config::SysopMacros + 66 * 19, "last one");
  node.keys = "<wait:1><Ctrl-F10>";
  node.caller_script = "<wait:10>q<Enter>";
  Outcome o = node.Run("vantorel-fossil");
  EXPECT_EQ(o.exit_code, 0) << o.err;
  CallerStream expect = UpToReason();
  expect.Coded("last one");
  e2e::StreamPagingStart(expect);
  // Only the beginning of the stream is compared, up to the start of the paging; what follows does
  // not depend on which macro was sent.
  EXPECT_EQ(Printable(node.Sent().substr(0, expect.Bytes().size())), Printable(expect.Bytes()));
}

// ---------------------------------------------------------------- capture

class Capture : public ::testing::TestWithParam<std::string> {};

TEST_P(Capture, OnOffOnAgainAppends) {
  Node node;
  // Capture is on for ab, off for cd and on again for ef. The result abef shows that switching it
  // on again does not empty the file. It ends while on, so the record keeps the flag set.
  node.keys = "<Alt-Q>ab<Alt-Q>cd<Alt-Q>ef<Alt-H>";
  Outcome o = node.Run(GetParam());
  EXPECT_EQ(o.exit_code, 0) << o.err;
  EXPECT_EQ(node.ReadFile("BBS/PAGER/KVCAP1.CAP"), "abef");
  EXPECT_EQ(WrittenRecord(node).U8(e2e::door::CaptureOn), 1);

  // A later session appends to the file the first one left.
  node.WriteFile("BBS/PAGER/KVDOOR.1", node.door.bytes);
  // The record put back has capture off, so this Alt-Q turns it on. With the flag left from the
  // first session it would turn capture off, and gh would be missing.
  node.keys = "<Alt-Q>gh<Alt-H>";
  o = node.Run(GetParam());
  EXPECT_EQ(o.exit_code, 0) << o.err;
  EXPECT_EQ(node.ReadFile("BBS/PAGER/KVCAP1.CAP"), "abefgh");
}

INSTANTIATE_TEST_SUITE_P(Programs, Capture, ::testing::ValuesIn(kPrograms),
                         [](const auto& info) { return ProgramName(info.param); });

// The flag in the record starts the capture without a key, early enough to hold the first byte of
// the frame. The file must equal the line's stream, escape sequences included.
TEST(CaptureCaller, CaptureFromTheStartHoldsWhatTheCallerReceived) {
  Node node;
  CallerNode(node);
  node.door.SetU8(e2e::door::CaptureOn, 1);
  node.caller_script = "help<Enter><wait:10>q<Enter>";
  Outcome o = node.Run("vantorel-fossil");
  EXPECT_EQ(o.exit_code, 0) << o.err;
  // Without this check an empty capture and an empty stream would count as equal.
  ASSERT_FALSE(node.Sent().empty());
  EXPECT_EQ(Printable(node.ReadFile("BBS/PAGER/KVCAP1.CAP")), Printable(node.Sent()));
}

}  // namespace
