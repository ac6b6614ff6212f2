/*
 * Runs the door's text routines on an emulated PC and checks where their output lands: the
 * caller's link, the capture file, the local screen and the cursor position tracked in Door. A
 * test starts a session, makes its output calls inside InDoor, then reads the results back through
 * the fixture. SendText reaches link and capture but not the screen. WriteAnsi and WriteRaw draw
 * as well, the first through the window cursor, the second directly at Door's tracked position.
 * Door is global, so the session has to be started before a test presets a position or flag in it.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "doorkit/console/output_pipeline.h"
#include "tests/doorkit/console_fixture.h"

namespace {

using consoletest::ConsoleTest;
using consoletest::Padded;
using consoletest::SessionSetup;

class OutputPipelineTest : public ConsoleTest {};

// Moves the position in Door but not the window cursor, so a test can place WriteRaw's output
// anywhere on the screen.
void SetTracked(int col, int row) {
  Door.CursorCol = static_cast<uint8_t>(col);
  Door.CursorRow = static_cast<uint8_t>(row);
}

SessionSetup Capturing(bool local) {
  SessionSetup setup;
  setup.capture = true;
  setup.local = local;
  return setup;
}

TEST_F(OutputPipelineTest, RemoteSessionSendsAndCaptures) {
  StartSession(Capturing(false));
  InDoor([] { SendText(Text("Hi\r\n")); });
  EXPECT_EQ(Sent(), "Hi\r\n");
  EXPECT_EQ(Captured(), "Hi\r\n");
  EXPECT_EQ(Row(1), Padded(""));  // the caller's side only
}

// The three routines append to the same capture in call order, even with no line to send on.
TEST_F(OutputPipelineTest, LocalSessionSendsNothingButStillCaptures) {
  StartSession(Capturing(true));
  InDoor([] {
    SendText(Text("one"));
    WriteAnsi(Text("two"));
    WriteRaw(Text("three"));
  });
  EXPECT_EQ(Sent(), "");
  EXPECT_EQ(Captured(), "onetwothree");
}

// The backspace goes out as backspace, space, backspace, so four bytes of text become six on the
// link. The capture keeps the four.
TEST_F(OutputPipelineTest, BackspaceErasesAtTheCallerAndStaysOneByteInTheCapture) {
  StartSession(Capturing(false));
  InDoor([] { SendText(Text("ab\bc")); });
  EXPECT_EQ(Sent(), "ab\b \bc");
  EXPECT_EQ(Captured(), "ab\bc");
}

TEST_F(OutputPipelineTest, CaptureOffTouchesNoFile) {
  StartSession();
  InDoor([] { SendText(Text("x")); });
  EXPECT_EQ(Sent(), "x");
  EXPECT_FALSE(pc_->Exists(consoletest::kCaptureName));
}

TEST_F(OutputPipelineTest, CaptureFlagIsLookedAtForEveryText) {
  StartSession(Capturing(false));
  InDoor([] {
    SendText(Text("a"));
    // Switching the flag in the live record takes effect at the next SendText, so "b" is sent but
    // is missing from the capture.
    SetDoorFlag(Door.DoorInfo, DoorInfoField::CaptureOn, false);
    SendText(Text("b"));
    SetDoorFlag(Door.DoorInfo, DoorInfoField::CaptureOn, true);
    SendText(Text("c"));
  });
  EXPECT_EQ(Sent(), "abc");
  EXPECT_EQ(Captured(), "ac");
}

// The backspace is captured as a single byte here too: its expansion belongs to sending, not to
// the text itself.
TEST_F(OutputPipelineTest, FossilSendFlagOffSendsNothingButCaptures) {
  SessionSetup setup = Capturing(false);
  setup.send_flag = false;
  StartSession(setup);
  InDoor([] { SendText(Text("quiet\b")); });
  EXPECT_EQ(Sent(), "");
  EXPECT_EQ(Captured(), "quiet\b");
}

TEST_F(OutputPipelineTest, EraseCharsOnBothScreens) {
  StartSession(Capturing(false));
  InDoor([] { WriteAnsi(Text("abcdefghi")); });
  ClearSent();
  const std::string before_capture = Captured();
  InDoor([] { EraseChars(3); });
  // Each erased character is written as backspace, space, backspace, and sending expands both
  // backspaces again: 3 + 1 + 3 = 7 bytes, times three is 21. The capture gets the three
  // unexpanded bytes per character.
  EXPECT_EQ(Sent(), "\b \b \b \b\b \b \b \b\b \b \b \b");
  EXPECT_EQ(Sent().size(), 21u);
  EXPECT_EQ(Captured(), before_capture + "\b \b\b \b\b \b");
  EXPECT_EQ(Row(1), Padded("abcdef"));
  // Nine characters leave the cursor in column 10, and erasing three brings it back to 7.
  EXPECT_EQ(Door.CursorCol, 7);
  EXPECT_EQ(WindowCursor(), std::make_pair(7, 1));
}

TEST_F(OutputPipelineTest, EraseCharsStopsAtTheLeftEdge) {
  StartSession();
  InDoor([] {
    WriteAnsi(Text("\r\nz"));
    Door.CursorRow = 9;  // EraseChars leaves the row alone
    // After "z" the cursor is in column 2, so there is one cell to erase; the other two requests
    // must not go past column 1 or up to row 1.
    EraseChars(3);
  });
  EXPECT_EQ(Row(2), Padded(""));
  EXPECT_EQ(Door.CursorCol, 1);
  EXPECT_EQ(Door.CursorRow, 9);
  EXPECT_EQ(WindowCursor(), std::make_pair(1, 2));
}

TEST_F(OutputPipelineTest, EraseCharsOfNoneDoesNothing) {
  StartSession();
  InDoor([] {
    WriteAnsi(Text("abc"));
    // The window cursor is in column 4 after "abc". The false 50 would be lost if a count of zero
    // still copied or moved the column.
    Door.CursorCol = 50;
    EraseChars(0);
  });
  ClearSent();
  EXPECT_EQ(Sent(), "");
  EXPECT_EQ(Row(1), Padded("abc"));
  EXPECT_EQ(Door.CursorCol, 50);
}

// WriteAnsi takes the tracked position from the window cursor afterwards, turned into screen
// coordinates. The status bar takes two rows, so window row 1 is tracked as 3 and row 10 as 12.
TEST_F(OutputPipelineTest, WriteAnsiReadsBackTheTrackedCursor) {
  for (bool bar : {false, true}) {
    SCOPED_TRACE(bar ? "status bar on" : "status bar off");
    SessionSetup setup;
    setup.status_bar = bar;
    StartSession(setup);
    InDoor([] { WriteAnsi(Text("\x1b[1;7Hx")); });
    EXPECT_EQ(Tracked(), std::make_pair(8, bar ? 3 : 1));
    InDoor([] { WriteAnsi(Text("\x1b[10;1H")); });
    EXPECT_EQ(Tracked(), std::make_pair(1, bar ? 12 : 10));
  }
}

TEST_F(OutputPipelineTest, WriteAnsiLnEndsTheLineAndCutsAt255) {
  StartSession();
  InDoor([] { WriteAnsiLn(Text("line")); });
  EXPECT_EQ(Sent(), "line\r\n");
  EXPECT_EQ(Tracked(), std::make_pair(1, 2));
  ClearSent();
  // With CR LF the line would be 256 bytes, one more than a Text holds, so the line feed is
  // dropped and the carriage return still goes out.
  const std::string long_text(254, 'y');
  InDoor([&] { WriteAnsiLn(Text(long_text)); });
  EXPECT_EQ(Sent(), long_text + "\r");
}

struct RawCase {
  const char* name;
  int col, row;  // tracked cursor before
  std::string text;
  int end_col, end_row;
};

TEST_F(OutputPipelineTest, WriteRawTracksTheCursor) {
  // In WriteRaw the carriage return moves to column 1 and down a row, while the line feed does
  // nothing. So 80 characters from row 5 wrap to row 6, CR goes on to row 7 and LF adds no further
  // row.
  const std::vector<RawCase> cases = {
      {"line feed alone changes nothing", 5, 5, "\n", 5, 5},
      {"80 characters then CR LF", 1, 5, std::string(80, 'x') + "\r\n", 1, 7},
      {"wrap after column 80", 78, 3, "abc", 1, 4},
      {"wrap, then one more", 79, 3, "abc", 2, 4},
      {"carriage return", 40, 3, "\r", 1, 4},
      {"backspace", 5, 2, "\b", 4, 2},
      {"control characters are drawn", 1, 1, "\x07\x1b\x0c", 4, 1},
  };
  for (const RawCase& c : cases) {
    SCOPED_TRACE(c.name);
    StartSession();
    InDoor([&] {
      SetTracked(c.col, c.row);
      WriteRaw(Text(c.text));
    });
    EXPECT_EQ(Sent(), c.text == "\b" ? std::string("\b \b") : c.text);
    EXPECT_EQ(Tracked(), std::make_pair(c.end_col, c.end_row));
    EXPECT_EQ(WindowCursor(), std::make_pair(1, 1)) << "direct video leaves the window cursor";
  }
}

TEST_F(OutputPipelineTest, WriteRawDrawsInTheTextAttribute) {
  StartSession();
  InDoor([] {
    Door.TextAttribute = 0x1E;
    // Two cells are left on row 2, so "a" and "b" fill columns 79 and 80 and the control character
    // lands in column 1 of row 3. Column 78 keeps its old colour.
    SetTracked(79, 2);
    WriteRaw(Text("ab\x07"));
  });
  EXPECT_EQ(Row(2).substr(78), "ab");
  EXPECT_EQ(Row(3)[0], '\x07');
  EXPECT_EQ(Attr(2, 79), 0x1E);
  EXPECT_EQ(Attr(2, 80), 0x1E);
  EXPECT_EQ(Attr(3, 1), 0x1E);
  EXPECT_EQ(Attr(2, 78), 0x07);
}

TEST_F(OutputPipelineTest, WriteRawLineFeedDrawsNothing) {
  StartSession();
  InDoor([] {
    WriteRaw(Text("abc"));
    // The tracked cell holds "b", so a line feed drawn as a character would show up by replacing
    // it.
    SetTracked(2, 1);
    WriteRaw(Text("\n"));
  });
  EXPECT_EQ(Row(1), Padded("abc"));
  EXPECT_EQ(Tracked(), std::make_pair(2, 1));
}

TEST_F(OutputPipelineTest, WriteRawBackspaceClearsTheCellBefore) {
  StartSession();
  // From column 5 the two backspaces clear "d" and then "c", which leaves column 3 for the "X".
  InDoor([] { WriteRaw(Text("abcd\b\bX")); });
  EXPECT_EQ(Row(1), Padded("abX"));
  EXPECT_EQ(Tracked(), std::make_pair(4, 1));
}

TEST_F(OutputPipelineTest, WriteRawBackspaceOnColumnOneStaysInsideTheWindow) {
  SessionSetup setup;
  setup.status_bar = true;
  StartSession(setup);
  InDoor([] {
    // A row is 80 cells of two bytes, so offset 318 is the last cell of row 2; the low byte 0x42
    // is "B". Backing up from column 1 of row 3 without a stop would wipe this cell.
    pc::PokeVideoWord(0xB800, 2 * 160 - 2, 0x0742);  // screen row 2, column 80
    SetTracked(1, 4);
    WriteRaw(Text("q"));
    SetTracked(1, 3);
    WriteRaw(Text("pq\r"));
    SetTracked(1, 3);
    WriteRaw(Text("\b"));
  });
  EXPECT_EQ(Tracked(), std::make_pair(1, 3));
  EXPECT_EQ(Row(3), Padded(" q"));      // the cell under the cursor is cleared
  EXPECT_EQ(Row(2)[79], 'B');           // the status bar row above is untouched
  EXPECT_EQ(Row(4), Padded("q"));
}

TEST_F(OutputPipelineTest, WriteRawScrollsAtTheLastRow) {
  for (int rows : {25, 50}) {
    SCOPED_TRACE(rows);
    SessionSetup setup;
    setup.rows = rows;
    StartSession(setup);
    InDoor([&] {
      Door.TextAttribute = 0x30;
      pc::SetTextAttr(0x30);
      WriteRaw(Text("first"));
      SetTracked(1, 2);
      WriteRaw(Text("second"));
      SetTracked(1, rows);
      // The carriage return on the last row scrolls the window by one: "first" is lost, "second"
      // rises to row 1 and "last" to the row above the bottom.
      WriteRaw(Text("last\r"));
    });
    EXPECT_EQ(Tracked(), std::make_pair(1, rows));
    EXPECT_EQ(Row(1), Padded("second"));
    EXPECT_EQ(Row(rows - 1), Padded("last"));
    EXPECT_EQ(Row(rows), Padded(""));
    EXPECT_EQ(Attr(rows, 1), 0x30);  // the new line is blank in the attribute
  }
}

TEST_F(OutputPipelineTest, WriteRawWrapOnTheLastRowScrollsOnce) {
  StartSession();
  InDoor([] {
    WriteRaw(Text("top"));
    SetTracked(80, 25);
    // "X" fills the last cell and the wrap scrolls it up to row 24. A second scroll for "Y" would
    // have taken it to row 23.
    WriteRaw(Text("XY"));
  });
  EXPECT_EQ(Row(24)[79], 'X');
  EXPECT_EQ(Row(25), Padded("Y"));
  EXPECT_EQ(Row(1), Padded(""));
  EXPECT_EQ(Tracked(), std::make_pair(2, 25));
}

TEST_F(OutputPipelineTest, WriteRawScrollKeepsTheStatusBar) {
  SessionSetup setup;
  setup.status_bar = true;
  StartSession(setup);
  InDoor([] {
    // Puts an "S" in the top left cell, inside the status bar. The scroll starts at row 3, so
    // "gone" is lost and "kept" moves from row 4 to 3 while the "S" stays.
    pc::PokeVideoWord(0xB800, 0, 0x0753);
    SetTracked(1, 3);
    WriteRaw(Text("gone"));
    SetTracked(1, 4);
    WriteRaw(Text("kept"));
    SetTracked(1, 25);
    WriteRaw(Text("\r"));
  });
  EXPECT_EQ(Row(1)[0], 'S');
  EXPECT_EQ(Row(3), Padded("kept"));
}

TEST_F(OutputPipelineTest, PlaceCursorTakesScreenCoordinates) {
  SessionSetup setup;
  setup.status_bar = true;
  StartSession(setup);
  InDoor([] { PlaceCursor(10, 5); });
  const pc::ScreenState s = Screen();
  EXPECT_EQ(s.cursor_col, 10);
  EXPECT_EQ(s.cursor_row, 5);
  // Screen row 5 is window row 3, because the window begins below the two rows of the status bar.
  EXPECT_EQ(WindowCursor(), std::make_pair(10, 3));
}

}  // namespace
