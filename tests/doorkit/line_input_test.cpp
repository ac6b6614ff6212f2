// Line editing, ReadLine with its early end on a sysop key, and the chat's
// word wrap.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "doorkit/console/line_input.h"
#include "doorkit/session/door_state.h"
#include "tests/doorkit/input_fixture.h"

namespace {

using inputtest::DoorSetup;
using inputtest::InputTest;
using inputtest::kEsc;
using inputtest::kRubOutSent;

// Returns an empty string for n = 0, which stands for "nothing was rubbed out" in the
// expectations.
std::string Times(int n, const std::string& s) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

class LineInputTest : public InputTest {
 protected:
  std::string Read(uint8_t max_length) {
    Text line;
    InDoor([&] { line = ReadLine(max_length); });
    return line.Str();
  }
};

// EditKey returns the new line and echoes the change. Key 8 drops the last character, 24 empties
// the line with one rub-out per character, and codes from 32 up to 255 are appended while the line
// is shorter than the maximum. Other codes change and send nothing, as does a character that no
// longer fits.
TEST_F(LineInputTest, EditKeyChangesTheLineAndEchoesOnlyWhatChanged) {
  struct Case {
    std::string line;
    uint8_t key;
    uint8_t max;
    std::string result;
    std::string sent;
  };
  const std::vector<Case> cases = {
      {"ab", 8, 10, "a", kRubOutSent},
      {"", 8, 10, "", ""},
      {"ab", 'c', 10, "abc", "c"},
      {"ab", ' ', 10, "ab ", " "},
      {"ab", 255, 10, "ab\xff", "\xff"},
      {"ab", 'c', 2, "ab", ""},
      {"", 'c', 0, "", ""},
      {"abc", 24, 10, "", Times(3, kRubOutSent)},
      {"", 24, 10, "", ""},
      {"ab", 27, 10, "ab", ""},
      {"ab", 9, 10, "ab", ""},
      {"ab", 13, 10, "ab", ""},
      {"ab", 0, 10, "ab", ""},
      {"ab", 31, 10, "ab", ""},
  };
  Start();
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "line '" << c.line << "' key " << int(c.key));
    Text result;
    InDoor([&] { result = EditKey(Text(c.line), c.key, c.max); });
    EXPECT_EQ(result.Str(), c.result);
    EXPECT_EQ(Sent(), c.sent);
    ClearSent();
  }
}

// With room for one character, "b" is refused without an echo, the backspace removes "a", and "c"
// then fits. In the second line Ctrl-X (24) clears "x", "y" takes its place and "z" is refused.
TEST_F(LineInputTest, ReadLineOfOneCharacter) {
  Start();
  Caller("ab\bc\r");
  EXPECT_EQ(Read(1), "c");
  EXPECT_EQ(Sent(), "a" + kRubOutSent + "c\r\n");
  ClearSent();
  Caller("x\x18yz\r");
  EXPECT_EQ(Read(1), "y");
  EXPECT_EQ(Sent(), "x" + kRubOutSent + "y\r\n");
}

TEST_F(LineInputTest, ReadLineIgnoresCursorKeysTabAndControlCharacters) {
  Start();
  // GetKey swallows the "[A" along with the ESC; if it did not, the line would read "[Abc".
  Caller("a" + kEsc + "[Ab\tc\x01\r");
  EXPECT_EQ(Read(62), "abc");
  EXPECT_EQ(Sent(), "abc\r\n");
}

TEST_F(LineInputTest, EnterOnAnEmptyLineReturnsItAfterCrLf) {
  Start();
  Caller("\r");
  EXPECT_EQ(Read(62), "");
  EXPECT_EQ(Sent(), "\r\n");
}

TEST_F(LineInputTest, LocalKeysAreTypedAndShownOnBothScreens) {
  Start();
  Local("hi<Enter>");
  EXPECT_EQ(Read(62), "hi");
  EXPECT_EQ(Sent(), "hi\r\n");
  bool shown = false;
  // The test does not fix the row where the input appears, so the whole screen is searched.
  for (int row = 1; row <= 25; ++row) shown = shown || pc_->Row(row).find("hi") != std::string::npos;
  EXPECT_TRUE(shown);
}

TEST_F(LineInputTest, F1EndsTheLineAfterTheChatWithoutCrLf) {
  Start();
  Caller("ab");
  // The first wait lets the caller's "ab" be read before F1 arrives, because a local key in the
  // same call would make the caller's character disappear. Typing "exit" then closes the chat.
  Local("<wait:1><F1><wait:1>exit<Enter>");
  EXPECT_EQ(Read(62), "ab");
  EXPECT_TRUE(Door.SysopKeyHandled);
  EXPECT_FALSE(Door.ChatActive);
  const std::string closing = "\r\n\n" + kEsc + "[37mEnding Chat.\r\n";
  // The chat's closing text must be the very last thing sent; a CR LF added by ReadLine would
  // follow it and break the match.
  EXPECT_EQ(inputtest::Tail(Sent(), closing.size()), closing);
}

// The macro's text goes out to the caller but does not become part of the line, which ends as it
// stood and without CR LF.
TEST_F(LineInputTest, MacroKeyEndsTheLineAsTyped) {
  DoorSetup setup;
  setup.macros = {{1, "Hello"}};
  Start(setup);
  Caller("ab");
  Local("<wait:1><Shift-F1>");
  EXPECT_EQ(Read(62), "ab");
  EXPECT_EQ(Sent(), "abHello");
}

// A line below 80 characters is left alone. From 80 on, the word after the last space is rubbed
// out and stays in the line for the next row: 70 a's, a space and 9 b's leave the 9 b's after 9
// rub-outs. With no space, or with the space at the very end, the line is emptied and the result
// is false.
TEST_F(LineInputTest, WrapWord) {
  struct Case {
    const char* name;
    std::string line;
    bool wrapped;
    std::string result;
    int rub_outs;
  };
  const std::string a70(70, 'a');
  const std::vector<Case> cases = {
      {"short", "ab cd", false, "ab cd", 0},
      {"79 characters", std::string(79, 'a'), false, std::string(79, 'a'), 0},
      {"word after a space", a70 + " " + std::string(9, 'b'), true, std::string(9, 'b'), 9},
      {"space first", " " + std::string(79, 'b'), true, std::string(79, 'b'), 79},
      {"ends in a space", std::string(79, 'a') + " ", false, "", 0},
      {"no space", std::string(80, 'a'), false, "", 0},
      // Past column 80 of a longer line the word is cut at column 80.
      {"81, space at 71", a70 + " " + std::string(10, 'b'), true, std::string(9, 'b'), 9},
      // A space at column 80 (a tab that reached it): the rest moves on.
      {"81, space at 80", std::string(79, 'a') + " x", true, "x", 0},
  };
  Start();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // WrapWord changes its argument in place, so it gets a copy and the case table stays as it is.
    Text line(c.line);
    bool wrapped = false;
    InDoor([&] { wrapped = WrapWord(line); });
    EXPECT_EQ(wrapped, c.wrapped);
    EXPECT_EQ(line.Str(), c.result);
    EXPECT_EQ(Sent(), Times(c.rub_outs, kRubOutSent));
    ClearSent();
  }
}

}  // namespace
