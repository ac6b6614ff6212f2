/*
 * Feeds escape sequences to the interpreter behind the local screen and checks the cursor, the
 * attribute and the character cells they leave. Most tests are tables whose rows each start a
 * session, set the starting point inside the door, feed the bytes and then read the screen back.
 * Feed hands bytes straight to AnsiFeed, while the tests about split writes and the caller's copy
 * go through WriteAnsi. The parser's state and the current attribute live in the global Door,
 * beside the window's own cursor and attribute, so tests that start from another attribute set
 * both.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "doorkit/console/ansi_interpreter.h"
#include "doorkit/console/output_pipeline.h"
#include "tests/doorkit/console_fixture.h"

namespace {

using consoletest::ConsoleTest;
using consoletest::Padded;
using consoletest::SessionSetup;

class AnsiInterpreterTest : public ConsoleTest {
 protected:
  void Feed(const std::string& bytes) {
    InDoor([&] {
      // Plain char may be signed; the cast keeps bytes from 80h up in the range 128 to 255.
      for (char c : bytes) AnsiFeed(static_cast<uint8_t>(c));
    });
  }
  // Takes the column first and counts from 1 inside the window, whereas the H sequence names the
  // row first.
  void GoTo(int col, int row) {
    InDoor([&] { pc::GotoXY(col, row); });
  }
};

// Positions are window positions, column before row. With the status bar the window is 23 rows
// high and starts on screen row 3.
struct CursorCase {
  const char* name;
  bool status_bar;
  int from_col, from_row;
  std::string sequence;
  int col, row;  // window cursor afterwards
};

TEST_F(AnsiInterpreterTest, CursorCommandsMoveTheWindowCursor) {
  // ESC[256;261H keeps the low 8 bits of each number: 256 becomes 0, which counts as row 1, and
  // 261 becomes column 5. In the last row the ten characters kept are 0000000010, so the row is
  // 10; ";5" is lost and the column falls back to 1. Without the bar, positions too large stop at
  // the edge; with it, a row below the window leaves the cursor where it was.
  const std::vector<CursorCase> cases = {
      {"row and column", false, 10, 10, "\x1b[5;7H", 7, 5},
      {"f is H", false, 10, 10, "\x1b[5;7f", 7, 5},
      {"empty row counts as 1", false, 10, 10, "\x1b[;5H", 5, 1},
      {"missing column counts as 1", false, 30, 4, "\x1b[10H", 1, 10},
      {"no parameters go home", false, 30, 4, "\x1b[H", 1, 1},
      {"limited to row 25 column 80", false, 3, 3, "\x1b[30;90H", 80, 25},
      {"low 8 bits: 256 is 0 is 1", false, 3, 3, "\x1b[256;261H", 5, 1},
      {"bar: row 25 lies below the window", true, 10, 10, "\x1b[25;1H", 10, 10},
      {"bar: last window row", true, 10, 10, "\x1b[23;2H", 2, 23},
      {"up", false, 10, 5, "\x1b[2A", 10, 3},
      {"up stops at row 1", false, 10, 2, "\x1b[3A", 10, 1},
      {"up 0 counts as 1", false, 10, 5, "\x1b[0A", 10, 4},
      {"down", false, 7, 5, "\x1b[B", 7, 6},
      {"down stops at row 25", false, 3, 20, "\x1b[40B", 3, 25},
      {"bar: down past the window stays", true, 5, 10, "\x1b[30B", 5, 10},
      {"forward", false, 10, 4, "\x1b[C", 11, 4},
      {"forward stops at column 80", false, 10, 4, "\x1b[99C", 80, 4},
      {"back stops at column 1", false, 10, 4, "\x1b[99D", 1, 4},
      {"back", false, 10, 4, "\x1b[3D", 7, 4},
      {"restore before any save stays", false, 12, 6, "\x1b[u", 12, 6},
      {"save, move, restore", false, 12, 6, "\x1b[s\x1b[20;30H\x1b[u", 12, 6},
      {"ten parameter characters kept, the rest lost", false, 1, 1, "\x1b[0000000010;5H", 1, 10},
  };
  for (const CursorCase& c : cases) {
    SCOPED_TRACE(c.name);
    SessionSetup setup;
    setup.status_bar = c.status_bar;
    StartSession(setup);
    GoTo(c.from_col, c.from_row);
    Feed(c.sequence);
    EXPECT_EQ(WindowCursor(), std::make_pair(c.col, c.row));
    // A sequence must leave the parser idle with no parameters, or its digits would be read into
    // the next one.
    EXPECT_EQ(Door.AnsiState, AnsiStates::Idle);
    EXPECT_TRUE(Door.AnsiParams.Empty());
  }
}

TEST_F(AnsiInterpreterTest, StatusBarShiftsCallerRowsByTwo) {
  SessionSetup setup;
  setup.status_bar = true;
  StartSession(setup);
  Feed("\x1b[1;1HX");
  // The caller's row 1 is the window's first row, screen row 3; the bar's own row stays untouched.
  EXPECT_EQ(Row(3)[0], 'X');
  EXPECT_EQ(Row(1)[0], ' ');
}

struct RenditionCase {
  uint8_t before;
  std::string sequence;
  uint8_t after;
};

TEST_F(AnsiInterpreterTest, RenditionTable) {
  // In the attribute byte the low three bits are the foreground, 08h is bright, the next three
  // bits the background and 80h blink. Reverse on 1Eh drops bright to give 16h and swaps the
  // colours to 61h; on 97h it swaps 17h to 71h and puts blink back, giving F1h. ANSI and the PC
  // number colours differently: 31 is red, which is 4 here, so 8Fh becomes 8Ch.
  const std::vector<RenditionCase> cases = {
      {0x1E, "\x1b[m", 0x1E},           // no parameter: unchanged
      {0x1E, "\x1b[0m", 0x07},
      {0x07, "\x1b[1;33;44m", 0x1E},
      {0x1E, "\x1b[7m", 0x61},          // bright dropped, then swapped
      {0x97, "\x1b[7m", 0xF1},          // blink kept
      {0x07, "\x1b[5m", 0x87},
      {0x8F, "\x1b[31m", 0x8C},         // bright and blink kept
      {0x07, "\x1b[43m", 0x67},
      {0x07, "\x1b[47m", 0x77},
      {0x8F, "\x1b[40m", 0x8F},
      {0x07, "\x1b[30;46m", 0x30},
      {0x07, "\x1b[34;42m", 0x21},
      {0x07, "\x1b[35;36;37m", 0x07},   // applied in order
      {0x07, "\x1b[99;2;38;48m", 0x07}, // outside the table: ignored
      {0x07, "\x1b[257m", 0x0F},        // low 8 bits: 1
      {0x07, "\x1b[1;1;1;1;1;33m", 0x0F},  // "33" was the eleventh character on
  };
  for (const RenditionCase& c : cases) {
    SCOPED_TRACE(c.sequence.substr(1));
    StartSession();
    // The door's attribute and the window's are separate values, so both start from the same one
    // and both are checked below.
    InDoor([&] {
      Door.TextAttribute = c.before;
      pc::SetTextAttr(c.before);
    });
    Feed(c.sequence + "x");
    EXPECT_EQ(Door.TextAttribute, c.after);
    uint8_t window_attr = 0;
    InDoor([&] { window_attr = pc::TextAttr(); });
    EXPECT_EQ(window_attr, c.after);
    EXPECT_EQ(Attr(1, 1), c.after);  // the next character is drawn in it
  }
}

TEST_F(AnsiInterpreterTest, SequenceSplitAcrossWritesStillApplies) {
  StartSession();
  InDoor([] {
    // The split falls inside the number 31, so the digits read so far must outlast the first call.
    // Joined they give bright red, 0Ch.
    WriteAnsi(Text("\x1b[1;3"));
    WriteAnsi(Text("1mR"));
  });
  EXPECT_EQ(Door.TextAttribute, 0x0C);
  EXPECT_EQ(Row(1)[0], 'R');
  EXPECT_EQ(Attr(1, 1), 0x0C);
}

TEST_F(AnsiInterpreterTest, IgnoredLocalColourDropsOnlyRendition) {
  SessionSetup setup;
  setup.ignore_local_colour = true;
  StartSession(setup);
  InDoor([] { WriteAnsi(Text("\x1b[1;31mA\x1b[3;4HB")); });
  EXPECT_EQ(Door.TextAttribute, 0x07);
  EXPECT_EQ(Attr(1, 1), 0x07);
  // Row strings count from 0, so index 3 is column 4, where the cursor command put the B.
  EXPECT_EQ(Row(3)[3], 'B');
  EXPECT_EQ(Sent(), "\x1b[1;31mA\x1b[3;4HB");  // the caller still gets it
}

struct ClearCase {
  std::string sequence;
  bool clears;
};

TEST_F(AnsiInterpreterTest, EraseDisplayOnlyForParameterTwo) {
  const std::vector<ClearCase> cases = {
      {"\x1b[2J", true},  {"\x1b[J", false},     {"\x1b[0J", false}, {"\x1b[1J", false},
      {"\x1b[1;2J", true}, {"\x1b[65538J", true},  // low 16 bits: 2
      {"\f", true},
  };
  for (bool bar : {false, true}) {
    for (const ClearCase& c : cases) {
      SCOPED_TRACE(c.sequence.substr(1) + (bar ? " with bar" : ""));
      SessionSetup setup;
      setup.status_bar = bar;
      StartSession(setup);
      const int first = bar ? 3 : 1;
      InDoor([&] {
        // The low byte 53h is the letter S and the high byte 07h its attribute, in the top left
        // cell. Without the bar, "hello" overwrites it.
        pc::PokeVideoWord(0xB800, 0, 0x0753);  // status bar cell, outside the window
        pc::WriteText("hello");
        pc::GotoXY(40, 10);
        Door.TextAttribute = 0x1E;
        pc::SetTextAttr(0x1E);
        // The door tracks screen rows and GotoXY takes window rows. Window row 10 is screen row 12
        // under the bar, which is first + 9.
        Door.CursorCol = 40;
        Door.CursorRow = static_cast<uint8_t>(first + 9);
      });
      Feed(c.sequence);
      if (c.clears) {
        EXPECT_EQ(Row(first), Padded(""));
        // The cleared cells take the current attribute, not 07h.
        EXPECT_EQ(Attr(first, 1), 0x1E);
        EXPECT_EQ(Tracked(), std::make_pair(1, first));
        EXPECT_EQ(WindowCursor(), std::make_pair(1, 1));
      } else {
        EXPECT_EQ(Row(first), Padded("hello"));
        EXPECT_EQ(Tracked(), std::make_pair(40, first + 9));
        EXPECT_EQ(WindowCursor(), std::make_pair(40, 10));
      }
      // The marker shows that the clear stayed inside the window.
      if (bar) {
        EXPECT_EQ(Row(1)[0], 'S');
      }
    }
  }
}

TEST_F(AnsiInterpreterTest, EraseLineClearsFromTheCursor) {
  StartSession();
  InDoor([] {
    pc::WriteText("abcdefgh");
    pc::GotoXY(4, 1);
  });
  // Column 4 holds the d: the cell under the cursor is erased too, and the cursor does not move.
  Feed("\x1b[K");
  EXPECT_EQ(Row(1), Padded("abc"));
  EXPECT_EQ(WindowCursor(), std::make_pair(4, 1));
}

struct PrintCase {
  const char* name;
  std::string input;
  std::string row1;
};

TEST_F(AnsiInterpreterTest, WhatIsPrintedAndWhatIsDropped) {
  // An ESC in the middle of a sequence ends that sequence and is used up by doing so, so the
  // "[31m" after it is printed as plain text. In the last row the backspace lets c replace b,
  // giving "ac", and after the carriage return d replaces a, giving "dc".
  const std::vector<PrintCase> cases = {
      {"plain text", "abc", "abc"},
      {"ESC and any other character are swallowed", "a\x1bXbc", "abc"},
      {"ESC ESC: the second is swallowed", "\x1b\x1b[1mz", "[1mz"},
      {"an ESC inside a sequence ends it", "\x1b[1\x1b[31m", "[31m"},
      {"unknown final letter dropped", "\x1b[5Zq", "q"},
      {"parameters of a dropped sequence are gone", "\x1b[5Zq\x1b[Cr", "q r"},
      {"teletype controls", "ab\bc\rd", "dc"},
  };
  for (const PrintCase& c : cases) {
    SCOPED_TRACE(c.name);
    StartSession();
    Feed(c.input);
    EXPECT_EQ(Row(1), Padded(c.row1));
    EXPECT_EQ(Door.TextAttribute, 0x07);
  }
}

TEST_F(AnsiInterpreterTest, LineFeedScrollsAtTheLastWindowRow) {
  StartSession();
  InDoor([] {
    pc::WriteText("top");
    pc::GotoXY(1, 25);
  });
  Feed("end\r\n");
  // The line feed on row 25 moves the text up by one: "end" goes to row 24 and "top" leaves the
  // screen.
  EXPECT_EQ(Row(24), Padded("end"));
  EXPECT_EQ(Row(1), Padded(""));
  EXPECT_EQ(WindowCursor(), std::make_pair(1, 25));
}

}  // namespace
