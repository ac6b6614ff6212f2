/*
 * Writes texts containing @ codes and compares what the caller receives, what the capture holds
 * and what the local screen shows. Under ANS a colour code turns into escape sequences and a new
 * attribute; under ASC it vanishes on both sides. Door carries the attribute, the last background
 * sent and the count of visible characters from one call to the next, and the tests read them
 * after the text. The pause tests must queue their keys before writing, because the text waits at
 * the mark until an accepted key arrives.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "doorkit/console/colour_codes.h"
#include "doorkit/console/output_pipeline.h"
#include "platform/pc/keyboard.h"
#include "tests/doorkit/console_fixture.h"

namespace {

using consoletest::ConsoleTest;
using consoletest::Padded;
using consoletest::SessionSetup;

using consoletest::kEsc;

class ColourCodesTest : public ConsoleTest {
 protected:
  // Text goes through the whole output path, so one call reaches the caller, the capture and the
  // screen.
  void Coded(const std::string& text) {
    InDoor([&] { WriteCoded(Text(text)); });
  }
  void StartWith(const char* graphics, bool capture = false) {
    SessionSetup setup;
    setup.graphics = graphics;
    setup.capture = capture;
    StartSession(setup);
  }
};

// last_background is the background digit the caller is known to have, or a space when it must be
// sent again.
struct CodeCase {
  const char* text;
  std::string sent;
  uint8_t attribute;
  uint8_t last_background;
};

// Each from the start of a session: attribute 07h, no background sent yet.
TEST_F(ColourCodesTest, ColourCodesUnderAns) {
  // After @X1E the remembered background is a space, so @X12 sends blue again although it has not
  // changed; @X17 then finds '1' and sends only its foreground. In these rows C, E and F blank it,
  // while 8 and 9 leave the digit, so @X18 is followed by a bare [32m. An invalid digit skips its
  // own half only: @X3G still sets the background.
  const std::vector<CodeCase> cases = {
      {"@X1E", kEsc + "[0;34;44m" + kEsc + "[1;33m", 0x1E, ' '},
      {"@X1E@X12", kEsc + "[0;34;44m" + kEsc + "[1;33m" + kEsc + "[0;34;44m" + kEsc + "[32m", 0x12,
       '1'},
      {"@X1E@X12@X17",
       kEsc + "[0;34;44m" + kEsc + "[1;33m" + kEsc + "[0;34;44m" + kEsc + "[32m" + kEsc + "[37m", 0x17,
       '1'},
      {"@X12@X18@X12", kEsc + "[0;34;44m" + kEsc + "[32m" + kEsc + "[1;30m" + kEsc + "[32m", 0x12, '1'},
      {"@X1F", kEsc + "[0;34;44m" + kEsc + "[0;1m", 0x1F, ' '},
      {"@x07", kEsc + "[0m" + kEsc + "[37m", 0x07, '0'},
      {"@X0a", kEsc + "[0m", 0x07, '0'},   // a is no foreground digit
      {"@X9F", kEsc + "[0;1m", 0x0F, ' '},  // 9 is no background digit
      {"@X3G", kEsc + "[0;34;46m", 0x37, '3'},
      {"@X70", kEsc + "[0;34;47m" + kEsc + "[30m", 0x70, '7'},
      {"@X59", kEsc + "[0;34;45m" + kEsc + "[1;34m", 0x59, '5'},
      {"@X4C@X4C", kEsc + "[0;34;41m" + kEsc + "[1;31m" + kEsc + "[0;34;41m" + kEsc + "[1;31m", 0x4C,
       ' '},
  };
  for (const CodeCase& c : cases) {
    SCOPED_TRACE(c.text);
    StartWith("ANS", true);
    Coded(c.text);
    EXPECT_EQ(Sent(), c.sent);
    EXPECT_EQ(Captured(), c.sent);
    EXPECT_EQ(Door.TextAttribute, c.attribute);
    uint8_t window_attr = 0;
    InDoor([&] { window_attr = pc::TextAttr(); });
    EXPECT_EQ(window_attr, c.attribute);
    EXPECT_EQ(Door.LastBackground, c.last_background);
    // Colour codes take no room on the line, so they must not add to the count.
    EXPECT_EQ(Door.VisibleCount, 0);
    EXPECT_EQ(Row(1), Padded(""));
  }
}

TEST_F(ColourCodesTest, AttributeRulesKeepAndClearBlink) {
  StartWith("ANS");
  // 8Ch is blink on black with foreground C. Background 3 alone gives BCh, and the full code @X35
  // then replaces the foreground and clears blink, giving 35h.
  InDoor([] { Door.TextAttribute = 0x8C; });
  Coded("@X3G");  // background only: foreground and blink kept
  EXPECT_EQ(Door.TextAttribute, 0xBC);
  Coded("@X35");  // foreground: background kept, blink cleared
  EXPECT_EQ(Door.TextAttribute, 0x35);
}

TEST_F(ColourCodesTest, AscDropsCodesOnBothSides) {
  StartWith("ASC", true);
  InDoor([] {
    Door.TextAttribute = 0x07;
    // '4' is a marker that a new session would not have; it must still be there after the dropped
    // codes.
    Door.LastBackground = '4';
  });
  Coded("@X1EA@x07B");
  EXPECT_EQ(Sent(), "AB");
  EXPECT_EQ(Captured(), "AB");
  EXPECT_EQ(Door.TextAttribute, 0x07);
  EXPECT_EQ(Attr(1, 1), 0x07);
  EXPECT_EQ(Door.LastBackground, '4');
  EXPECT_EQ(Door.VisibleCount, 2);
}

TEST_F(ColourCodesTest, GraphicsModeIsLookedAtForEveryCode) {
  StartWith("ANS");
  Coded("@X1Ea");
  // Drops what the first text sent, so the comparison below covers the two later writes only.
  ClearSent();
  InDoor([] {
    // The mode changes within one session. The code before b is dropped, so b keeps 1Eh from the
    // first text; the one before c is applied.
    Door.GraphicsMode = Text("ASC");
    WriteCoded(Text("@X07b"));
    Door.GraphicsMode = Text("ANS");
    WriteCoded(Text("@X07c"));
  });
  EXPECT_EQ(Sent(), "b" + kEsc + "[0m" + kEsc + "[37mc");
  EXPECT_EQ(Attr(1, 1), 0x1E);
  EXPECT_EQ(Attr(1, 2), 0x1E);
  EXPECT_EQ(Attr(1, 3), 0x07);
}

struct TextCase {
  const char* name;
  std::string text;
  std::string sent;  // also what the screen's row 1 shows
  int visible;
};

TEST_F(ColourCodesTest, MacroWordsAndPlainText) {
  // A colon cuts the word, and what follows up to the closing @ or space is dropped. The cut word
  // is closed with @ even if a space ended it: "@pg:b7 z" comes out as "@PG@z", five visible
  // characters, while "@home now" without a colon keeps its space.
  const std::vector<TextCase> cases = {
      {"macro word upper-cased with its space", "see @home now", "see @HOME now", 13},
      {"only letters are upper-cased", "@ab1:z@x", "@AB1:Z@x", 8},
      {"@CLS without its closing @ at the end", "@CLS", "@CLS", 4},
      {"@CLS closed by a space is no clear", "@CLS x", "@CLS x", 6},
      {"@ as the last character", "x@", "x@", 2},
      {"two @", "@@", "@@", 2},
      {"more than one colon: the first cuts, the rest is dropped", "@AB:C:A5@z", "@AB@z", 5},
      {":B cuts too", "@pg:b7 z", "@PG@z", 5},
      {"colour code cut short by the end is dropped", "ab@X", "ab", 2},
      {"one digit of a cut-short code is dropped too", "ab@X1", "ab", 2},
      {"control characters count", "a\r\nb", "a\r\nb", 4},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.name);
    StartWith("ANS");
    Coded(c.text);
    EXPECT_EQ(Sent(), c.sent);
    EXPECT_EQ(Door.VisibleCount, c.visible);
    // The case with a line break fills two rows, so row 1 alone cannot equal the sent text.
    if (c.sent.find('\r') == std::string::npos) {
      EXPECT_EQ(Row(1), Padded(c.sent));
    }
    EXPECT_EQ(Door.TextAttribute, 0x07);
  }
}

TEST_F(ColourCodesTest, ClearScreenWords) {
  // With a colon part a space may close the word, as in "@Cls:a5 "; without one, "@CLS x" stays
  // plain text, as the table above shows.
  for (const char* word : {"@CLS@", "@cls@", "@CLS:B2@", "@Cls:a5 ", "@CLS:X:A@"}) {
    for (bool bar : {false, true}) {
      SCOPED_TRACE(std::string(word) + (bar ? " with bar" : ""));
      SessionSetup setup;
      setup.status_bar = bar;
      StartSession(setup);
      const int first = bar ? 3 : 1;
      // Row 10 is where "gone" gets drawn, so finding it blank afterwards proves the clear.
      InDoor([] {
        Door.CursorCol = 10;
        Door.CursorRow = 10;
      });
      Coded(std::string("gone\r") + word + "ab");
      EXPECT_EQ(Sent(), "gone\r" + kEsc + "[2Jab");
      EXPECT_EQ(Row(10), Padded(""));
      EXPECT_EQ(Row(first), Padded("ab"));
      EXPECT_EQ(Door.VisibleCount, 7);  // "gone", CR, "ab"
      // The cursor went to the window's first row, and "ab" moved it to column 3.
      EXPECT_EQ(Tracked(), std::make_pair(3, first));
    }
  }
}

TEST_F(ColourCodesTest, CursorIsPlacedAndShownAtTheEnd) {
  StartWith("ANS");
  InDoor([] {
    Door.CursorCol = 20;
    Door.CursorRow = 7;
  });
  Coded("@X1Ehello");
  const pc::ScreenState s = Screen();
  // Five letters from column 20 leave the cursor on column 25.
  EXPECT_EQ(s.cursor_col, 25);
  EXPECT_EQ(s.cursor_row, 7);
  EXPECT_TRUE(s.cursor_shown);
  EXPECT_EQ(s.cursor_start, 6);
  EXPECT_EQ(s.cursor_end, 7);
  EXPECT_EQ(Row(7).substr(19, 5), "hello");
  EXPECT_EQ(Attr(7, 20), 0x1E);
}

TEST_F(ColourCodesTest, HideAndShowCursor) {
  StartWith("ANS");
  InDoor([] { HideCursor(); });
  pc::ScreenState s = Screen();
  EXPECT_FALSE(s.cursor_shown);
  // On a PC text screen, bit 5 (20h) of the cursor's start line hides it.
  EXPECT_EQ(s.cursor_start, 0x20);
  EXPECT_EQ(s.cursor_end, 0);
  InDoor([] { ShowCursor(); });
  s = Screen();
  EXPECT_TRUE(s.cursor_shown);
  EXPECT_EQ(s.cursor_start, 6);
  EXPECT_EQ(s.cursor_end, 7);
}

TEST_F(ColourCodesTest, WriteCodedLnEndsTheLine) {
  StartWith("ASC");
  Coded("x");
  InDoor([] { WriteCodedLn(Text("yz")); });
  EXPECT_EQ(Sent(), "xyz\r\n");
  EXPECT_EQ(Tracked(), std::make_pair(1, 2));
  // The count began again with this call, so it holds y, z, CR and LF but not the x before them.
  EXPECT_EQ(Door.VisibleCount, 4);
}

// Each round writes three blanks between four backspaces and ends one column further left, so
// count rounds wipe count characters from the end of the line.
std::string Erased(int count) {
  std::string s;
  for (int i = 0; i < count; ++i) s += "\b \b \b \b";
  return s;
}

const std::string kPromptAns = kEsc + "[0m" + kEsc + "[32m(" + kEsc + "[33mPause" + kEsc + "[32m)" + kEsc +
                               "[34m..." + kEsc + "[32mSpace to Resume" + kEsc + "[33m:" + kEsc + "[37m ";
// "(Pause)" is 7 characters, the dots 3, "Space to Resume" 15, and the colon and space 2: 27 in
// all. The ANS prompt shows the same text, and its colour sequences do not count.
const std::string kPromptAsc = "(Pause)...Space to Resume: ";

struct PauseCase {
  const char* keys;
  const char* graphics;
  int count_after;  // VisibleCount when the text has ended
};

TEST_F(ColourCodesTest, PauseMarkShowsThePromptUntilItsKey) {
  // The count of 29 is the prompt's 27 plus "cd". In "x<Esc>q<Enter>" the first three keys neither
  // end the pause nor stay in the buffer.
  const std::vector<PauseCase> cases = {
      // Each WriteCoded starts the count again, the prompt's (27) and the
      // macro's too; the text goes on counting from there.
      {"<Enter>", "ANS", 29}, {" ", "ANS", 29}, {"x<Esc>q<Enter>", "ANS", 29}, {"<Enter>", "ASC", 29},
      {"<Shift-F1>", "ASC", 2},  // an empty macro, a sysop key all the same
  };
  for (const PauseCase& c : cases) {
    SCOPED_TRACE(std::string(c.keys) + " " + c.graphics);
    StartWith(c.graphics, true);
    pc_->TypeKeys(c.keys);
    // 01h is the pause mark. The literal is split because c and d are hex digits and would
    // otherwise be read as part of the escape.
    Coded("ab\x01" "cd");
    const bool ans = std::string(c.graphics) == "ANS";
    const std::string stream = "ab" + (ans ? kPromptAns : kPromptAsc);
    EXPECT_EQ(Sent(), stream + Erased(27) + "cd");
    std::string capture = stream;
    // The capture gets the shorter erasure, one blank for each character, while the caller gets
    // three.
    for (int i = 0; i < 27; ++i) capture += "\b \b";
    EXPECT_EQ(Captured(), capture + "cd");
    EXPECT_EQ(Row(1), Padded("abcd"));
    EXPECT_EQ(Tracked(), std::make_pair(5, 1));
    EXPECT_EQ(Door.VisibleCount, c.count_after);
    // Starts as true, so the check fails if the code inside the door never sets it.
    bool key_left = true;
    InDoor([&] { key_left = pc::KeyboardCount() != 0; });
    EXPECT_FALSE(key_left) << "the key that ended the pause is not passed on";
    const pc::ScreenState s = Screen();
    EXPECT_EQ(s.cursor_col, 5);
    EXPECT_TRUE(s.cursor_shown);
  }
}

TEST_F(ColourCodesTest, PausePromptLeavesItsCount) {
  StartWith("ANS");
  // The key is queued first because PausePrompt waits for one.
  pc_->TypeKeys(" ");
  InDoor([] { PausePrompt(); });
  // Wiping the prompt does not lower the count: the line is empty and the cursor back on column 1,
  // yet 27 remains.
  EXPECT_EQ(Door.VisibleCount, 27);
  EXPECT_EQ(Row(1), Padded(""));
  EXPECT_EQ(Door.CursorCol, 1);
}

}  // namespace
