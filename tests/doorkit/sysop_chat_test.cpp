// The sysop chat as the caller's terminal receives it: the fixed texts, the
// two colours at side changes, the shared line's editing and wrap, and its
// ends.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "doorkit/session/door_records.h"
#include "doorkit/session/door_state.h"
#include "tests/doorkit/input_fixture.h"

namespace {

using inputtest::DoorSetup;
using inputtest::InputTest;
using inputtest::kEsc;
using inputtest::kReturned;
using inputtest::kRubOutSent;

const std::string kOpening = "\r\n\nThis is Sysop, How can I help you?\r\n";
// The first colour code of the session sends its background too.
const std::string kFirstSysopColour = kEsc + "[0m" + kEsc + "[32m";
const std::string kSysopColour = kEsc + "[32m";
const std::string kCallerColour = kEsc + "[35m";
const std::string kExitClosing = "\r\n\n" + kEsc + "[37mEnding Chat.\r\n";
const std::string kPlainClosing = "\r\n\nEnding Chat.\r\n";

class SysopChatTest : public InputTest {
 protected:
  void StartIn(const char* graphics) {
    DoorSetup setup;
    setup.graphics = graphics;
    Start(setup);
  }
  // F1 and the rest of the script on the local keyboard; the GetKey that
  // reads the F1 runs the whole chat and answers 0 with SysopKeyHandled.
  std::string Chat(const std::string& script) {
    Local("<F1>" + script);
    EXPECT_EQ(Key(), 0);
    EXPECT_TRUE(Door.SysopKeyHandled);
    EXPECT_FALSE(Door.ChatActive);
    return Sent();
  }
};

TEST_F(SysopChatTest, ColoursChangeAtTheFirstKeyFromTheOtherSide) {
  StartIn("ANS");
  // The caller types "ex", the sysop "it": EXIT is one word of the shared line.
  CallerAfter(0.5, "ex");
  EXPECT_EQ(Chat("<wait:1>it<Enter>"), kOpening + kFirstSysopColour + kCallerColour + "ex" +
                                           kSysopColour + "it" + "\r\n" + kExitClosing);
}

TEST_F(SysopChatTest, AscModeSendsNoColourCodes) {
  StartIn("ASC");
  CallerAfter(0.5, "a");
  EXPECT_EQ(Chat("<wait:1>b<Enter>exit<Enter>"),
            kOpening + "ab\r\n" + "exit\r\n" + kPlainClosing);
}

TEST_F(SysopChatTest, StartingAChatMarksTheRecord) {
  DoorSetup setup;
  setup.page_pending = true;
  Start(setup);
  Chat("exit<Enter>");
  EXPECT_EQ(GetU8(Door.DoorInfo.bytes, DoorInfoField::SysopChatted), 1);
  EXPECT_EQ(GetU8(Door.DoorInfo.bytes, DoorInfoField::PagePending), 0);
}

TEST_F(SysopChatTest, TheWordExitEndsTheChatOnlyAlone) {
  struct Case {
    const char* word;
    bool ends;
  };
  const std::vector<Case> cases = {
      {"exit", true}, {"Exit", true}, {"EXIT", true}, {"eXiT", true},
      {" EXIT", false}, {"EXIT ", false}, {"EXITS", false}, {"EXI", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    StartIn("ANS");
    const std::string sent = Chat(std::string(c.word) + "<Enter><wait:1><F1>");
    const std::string typed = std::string(c.word) + "\r\n";
    EXPECT_EQ(sent, kOpening + kFirstSysopColour + typed + (c.ends ? kExitClosing : kPlainClosing));
  }
}

TEST_F(SysopChatTest, F1InTheChatEndsItWithTheClosingTextOnce) {
  StartIn("ANS");
  EXPECT_EQ(Chat("hi<F1>"), kOpening + kFirstSysopColour + "hi" + kPlainClosing);
}

TEST_F(SysopChatTest, EscOnTheLocalKeyboardEndsTheChat) {
  StartIn("ANS");
  CallerAfter(0.5, "a");
  // After the closing text the sysop's colour is sent again for the ESC.
  EXPECT_EQ(Chat("<wait:1><Esc>"),
            kOpening + kFirstSysopColour + kCallerColour + "a" + kPlainClosing + kSysopColour);
  // Outside a chat ESC is a plain key.
  Local("<Esc>");
  EXPECT_EQ(Key(), 27);
  EXPECT_EQ(Sent(), kOpening + kFirstSysopColour + kCallerColour + "a" + kPlainClosing + kSysopColour);
}

TEST_F(SysopChatTest, CallersCursorKeysDoNothing) {
  StartIn("ANS");
  CallerAfter(0.5, kEsc + "[A" + "x");
  EXPECT_EQ(Chat("<wait:1><F1>"),
            kOpening + kFirstSysopColour + kCallerColour + "x" + kPlainClosing + kSysopColour);
}

TEST_F(SysopChatTest, BackspaceErasesEvenOnAnEmptyLine) {
  StartIn("ASC");
  // x, then two backspaces (the second on the empty line), then EXIT alone.
  EXPECT_EQ(Chat("x<BS><BS>exit<Enter>"),
            kOpening + "x" + kRubOutSent + kRubOutSent + "exit\r\n" + kPlainClosing);
}

TEST_F(SysopChatTest, CtrlXErasesTheLine) {
  StartIn("ASC");
  EXPECT_EQ(Chat("abc<Ctrl-X>exit<Enter>"),
            kOpening + "abc" + kRubOutSent + kRubOutSent + kRubOutSent + "exit\r\n" + kPlainClosing);
}

TEST_F(SysopChatTest, TabReachesTheNextMultipleOfEight) {
  struct Case {
    int length;
    int spaces;
  };
  for (const Case& c : std::vector<Case>{{0, 8}, {5, 3}, {8, 8}, {78, 2}, {79, 0}}) {
    SCOPED_TRACE(c.length);
    StartIn("ASC");
    const std::string typed(c.length, 'a');
    EXPECT_EQ(Chat(typed + "<Tab><F1>"), kOpening + typed + std::string(c.spaces, ' ') + kPlainClosing);
  }
}

TEST_F(SysopChatTest, TheLineWrapsAtColumn80) {
  struct Case {
    const char* name;
    std::string script;
    std::string shown;
  };
  const std::string a70(70, 'a');
  std::string nine_rub_outs;
  for (int i = 0; i < 9; ++i) nine_rub_outs += kRubOutSent;
  const std::vector<Case> cases = {
      // The 80th letter follows the 79 with no line end; the line starts again.
      {"no space", std::string(80, 'a') + "b", std::string(80, 'a') + "b"},
      // The last word moves to a new line with the new character: the space
      // and the 8 letters shown are erased first.
      {"word", a70 + " " + std::string(9, 'b'),
       a70 + " " + std::string(8, 'b') + nine_rub_outs + "\r\n" + std::string(9, 'b')},
      // A tab up to column 80, then a key: the key starts the new line.
      {"tab to 80", std::string(78, 'a') + "<Tab>x", std::string(78, 'a') + "  \r\nx"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StartIn("ASC");
    EXPECT_EQ(Chat(c.script + "<F1>"), kOpening + c.shown + kPlainClosing);
  }
}

TEST_F(SysopChatTest, ALongChatWithoutKeysIsNotEndedByInactivity) {
  StartIn("ASC");
  EXPECT_EQ(Chat("<wait:400>exit<Enter>"), kOpening + "exit\r\n" + kPlainClosing);
  EXPECT_EQ(Key(), 0);  // and the door goes on after it
}

TEST_F(SysopChatTest, CarrierLostDuringAChatEndsTheDoor) {
  DoorSetup setup;
  setup.page_pending = true;
  Start(setup);
  Local("<F1>");
  HangUpAfter(1.0);
  EXPECT_EQ(Run([] { GetKey(); }), 0);
  const std::string file = DoorFile();
  ASSERT_EQ(file.size(), DoorInfoRecord::kSize);
  EXPECT_EQ(file[DoorInfoField::CarrierLost], 1);
  EXPECT_EQ(file[DoorInfoField::SysopChatted], 1);
  EXPECT_EQ(file[DoorInfoField::PagePending], 0);
}

TEST_F(SysopChatTest, StartingAChatRedrawsTheBarWithoutThePagedHighlight) {
  struct Case {
    const char* user;
    uint8_t name_attribute_after;
  };
  // Bar colours 15 on 1; while paged the name is 14 + blink on 1.
  for (const Case& c : std::vector<Case>{{"John Caller", 0x1F}, {"", 0x9E}}) {
    SCOPED_TRACE(c.user);
    DoorSetup setup;
    setup.status_bar = true;
    setup.page_pending = true;
    setup.user_name = c.user;
    Start(setup);
    EXPECT_EQ(pc_->Attr(1, 1), 0x9E);
    Chat("exit<Enter>");
    EXPECT_EQ(pc_->Attr(1, 1), c.name_attribute_after);
  }
}

}  // namespace
