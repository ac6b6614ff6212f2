// Fixed texts through each write path, end to end: the bytes on the caller's
// link, the capture file and the whole local screen, under both graphics modes.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "doorkit/console/colour_codes.h"
#include "doorkit/console/output_pipeline.h"
#include "tests/doorkit/console_fixture.h"

namespace {

using consoletest::ConsoleTest;
using consoletest::Padded;
using consoletest::SessionSetup;

using consoletest::kEsc;

enum class Path { Send, Ansi, Raw, Coded };

void Write(Path path, const std::string& text) {
  const Text t(text);
  switch (path) {
    case Path::Send: SendText(t); break;
    case Path::Ansi: WriteAnsi(t); break;
    case Path::Raw: WriteRaw(t); break;
    case Path::Coded: WriteCoded(t); break;
  }
}

// A screen row's attributes from runs of (attribute, cells); the rest 07h.
std::string AttrRuns(const std::vector<std::pair<uint8_t, int>>& runs) {
  std::string row;
  for (const auto& [attr, n] : runs) row.append(static_cast<size_t>(n), static_cast<char>(attr));
  row.resize(80, '\x07');
  return row;
}

std::string Bytes(int from, int to) {
  std::string s;
  for (int b = from; b <= to; ++b) s += static_cast<char>(b);
  return s;
}

// The caller's view of a text: every backspace becomes backspace, space, backspace.
std::string OnTheLine(const std::string& text) {
  std::string s;
  for (char c : text) s += c == '\b' ? std::string("\b \b") : std::string(1, c);
  return s;
}

struct ScreenExpectation {
  std::map<int, std::string> rows;   // row -> its characters (padded); others blank
  std::map<int, std::string> attrs;  // row -> 80 attributes; others all 07h
  std::pair<int, int> tracked;
};

class ConsolePathsTest : public ConsoleTest, public ::testing::WithParamInterface<const char*> {
 protected:
  void Start() {
    SessionSetup setup;
    setup.graphics = GetParam();
    setup.capture = true;
    StartSession(setup);
  }
  bool Ans() const { return std::string(GetParam()) == "ANS"; }

  void ExpectScreen(const ScreenExpectation& e) {
    for (int row = 1; row <= 25; ++row) {
      SCOPED_TRACE(row);
      auto r = e.rows.find(row);
      EXPECT_EQ(Row(row), r == e.rows.end() ? Padded("") : r->second);
      auto a = e.attrs.find(row);
      const std::string attrs = a == e.attrs.end() ? AttrRuns({}) : a->second;
      for (int col = 1; col <= 80; ++col)
        ASSERT_EQ(Attr(row, col), static_cast<uint8_t>(attrs[col - 1])) << "column " << col;
    }
    EXPECT_EQ(Tracked(), e.tracked);
  }
};

TEST_P(ConsolePathsTest, SendTextReachesOnlyTheCallerAndTheCapture) {
  Start();
  InDoor([] { Write(Path::Send, "Hello\b!\r\n"); });
  EXPECT_EQ(Sent(), "Hello\b \b!\r\n");
  EXPECT_EQ(Captured(), "Hello\b!\r\n");
  ExpectScreen({{}, {}, {1, 1}});
}

TEST_P(ConsolePathsTest, WriteAnsiSequencesOnBothScreens) {
  Start();
  const std::string text = kEsc + "[2J" + kEsc + "[1;33;44mHi" + kEsc + "[0m there\r\n" + kEsc + "[3;5H" +
                           kEsc + "[7m*";
  InDoor([&] { Write(Path::Ansi, text); });
  EXPECT_EQ(Sent(), text);
  EXPECT_EQ(Captured(), text);
  ExpectScreen({{{1, Padded("Hi there")}, {3, Padded("    *")}},
                {{1, AttrRuns({{0x1E, 2}})}, {3, AttrRuns({{0x07, 4}, {0x70, 1}})}},
                {6, 3}});
}

TEST_P(ConsolePathsTest, WriteRawAtTheTrackedCursor) {
  Start();
  InDoor([] { Write(Path::Raw, "Raw\r\nline\b!"); });
  EXPECT_EQ(Sent(), "Raw\r\nline\b \b!");
  EXPECT_EQ(Captured(), "Raw\r\nline\b!");
  ExpectScreen({{{1, Padded("Raw")}, {2, Padded("lin!")}}, {}, {5, 2}});
}

TEST_P(ConsolePathsTest, WriteCodedTranslatesForTheMode) {
  Start();
  InDoor([] { Write(Path::Coded, "@X1EHi @X07there@X0F!\r\n@home"); });
  if (Ans()) {
    const std::string stream = kEsc + "[0;34;44m" + kEsc + "[1;33mHi " + kEsc + "[0m" + kEsc + "[37mthere" +
                               kEsc + "[0;1m!\r\n@HOME";
    EXPECT_EQ(Sent(), stream);
    EXPECT_EQ(Captured(), stream);
    ExpectScreen({{{1, Padded("Hi there!")}, {2, Padded("@HOME")}},
                  {{1, AttrRuns({{0x1E, 3}, {0x07, 5}, {0x0F, 1}})}, {2, AttrRuns({{0x0F, 5}})}},
                  {6, 2}});
  } else {
    EXPECT_EQ(Sent(), "Hi there!\r\n@HOME");
    EXPECT_EQ(Captured(), "Hi there!\r\n@HOME");
    ExpectScreen({{{1, Padded("Hi there!")}, {2, Padded("@HOME")}}, {}, {6, 2}});
  }
  const pc::ScreenState s = Screen();
  EXPECT_EQ(std::make_pair(s.cursor_col, s.cursor_row), std::make_pair(6, 2));
}

TEST_P(ConsolePathsTest, EveryByteThroughWriteRaw) {
  Start();
  InDoor([] {
    Write(Path::Raw, Bytes(0, 127));
    Write(Path::Raw, Bytes(128, 255));
  });
  const std::string all = Bytes(0, 255);
  EXPECT_EQ(Sent(), OnTheLine(all));
  EXPECT_EQ(Captured(), all);
  // 0-7 drawn, the backspace clears 7's cell, 9 takes it, 10 draws nothing,
  // 11 and 12 drawn, 13 goes to the next row; the rest runs on row by row.
  const std::string row1 = Bytes(0, 6) + Bytes(9, 9) + Bytes(11, 12);
  ExpectScreen({{{1, Padded(row1)},
                 {2, Bytes(14, 93)},
                 {3, Bytes(94, 173)},
                 {4, Bytes(174, 253)},
                 {5, Padded(Bytes(254, 255))}},
                {},
                {3, 5}});
}

TEST_P(ConsolePathsTest, EveryByteThroughWriteAnsi) {
  Start();
  InDoor([] {
    Write(Path::Ansi, Bytes(0, 127));
    Write(Path::Ansi, Bytes(128, 255));
  });
  const std::string all = Bytes(0, 255);
  EXPECT_EQ(Sent(), OnTheLine(all));
  EXPECT_EQ(Captured(), all);
  // The form feed (12) clears what 0-11 drew; 13 returns to column 1; ESC
  // swallows 28; the rest is drawn and wraps after column 80.
  ExpectScreen({{{1, Bytes(14, 26) + Bytes(29, 95)}, {2, Bytes(96, 175)}, {3, Bytes(176, 255)}},
                {},
                {1, 4}});
  EXPECT_EQ(Door.AnsiState, AnsiStates::Idle);
}

INSTANTIATE_TEST_SUITE_P(GraphicsModes, ConsolePathsTest, ::testing::Values("ANS", "ASC"));

}  // namespace
