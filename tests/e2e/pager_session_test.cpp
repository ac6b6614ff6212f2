// The pager run as a sysop sees it: the real programs on a sample node, in a
// local session, local keys from a script, on the virtual clock; what is
// left on the local screen, in the door file and in the trace.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "tests/support/e2e_pager_texts.h"
#include "tests/support/e2e_support.h"

namespace {

using e2e::Node;
using e2e::Outcome;
using e2e::Printable;
using e2e::Screen;

// With the status bar on, window row r is screen row r + 2.
constexpr int kBar = 2;

std::string Visible(const std::string& coded) {
  std::string s = std::regex_replace(coded, std::regex("@CLS@"), "");
  return std::regex_replace(s, std::regex("@[Xx].."), "");
}

// The tone groups of the trace: for each paging step, the frequencies in order.
struct ToneRun {
  std::vector<std::vector<int>> steps;
  std::vector<double> tone_lengths;  // seconds from each tone to its silence
  std::vector<double> step_starts;   // when each step's first tone began
};

ToneRun TonesOf(const std::vector<e2e::TraceLine>& trace) {
  ToneRun run;
  double started = -1;
  for (const e2e::TraceLine& line : trace) {
    if (line.event.rfind("tone ", 0) == 0) {
      int hz = std::stoi(line.event.substr(5));
      if (hz == 100 || run.steps.empty()) {
        run.steps.emplace_back();
        run.step_starts.push_back(line.seconds);
      }
      run.steps.back().push_back(hz);
      started = line.seconds;
    } else if (line.event == "silence" && started >= 0) {
      run.tone_lengths.push_back(line.seconds - started);
      started = -1;
    }
  }
  return run;
}

class PagerSession : public ::testing::TestWithParam<std::string> {
 protected:
  Outcome Run(Node& node) {
    Outcome o = node.Run(GetParam());
    EXPECT_FALSE(o.timed_out);
    return o;
  }
  static void ExpectFrameRows(const Screen& s, bool with_reason_field) {
    const e2e::FrameRow* rows = e2e::PagerFrameRows();
    for (int r = 1; r <= 9; ++r) {
      if (r == 8) continue;  // the time and status fields change
      if (r == 4 && !with_reason_field) continue;
      std::string expect = Visible(rows[r - 1].text + rows[r - 1].ending);
      EXPECT_EQ(s.At(r + kBar, 1, expect.size()), expect) << "frame row " << r;
    }
  }
};

TEST_P(PagerSession, SysopNotAvailableShowsFrameTimeAndNoticeOnly) {
  Node node;
  node.door.SetU8(e2e::door::ChatAvailable, 0);
  node.keys = "should not be read<Enter>";
  const std::string before = node.door.bytes;
  Outcome o = Run(node);
  EXPECT_EQ(o.exit_code, 0) << o.err;

  Screen s = node.ScreenDump();
  ASSERT_TRUE(s.valid);
  ExpectFrameRows(s, true);
  // Row 8: the frame's left part, the time, then the notice over the status field.
  EXPECT_EQ(s.At(8 + kBar, 1, 16), "  | Local Time: ");
  EXPECT_EQ(s.At(8 + kBar, 17, 11), "Thu, 12:00 ");
  EXPECT_EQ(s.At(8 + kBar, 40, 34), "SYSOP iS UNAVAiLABLE FOR CHAT ... ");
  EXPECT_EQ(s.At(8 + kBar, 74, 3), "] |");
  // No reason was asked: the keys typed are nowhere, the field stays empty.
  EXPECT_EQ(s.At(4 + kBar, 14, 62), std::string(62, ' '));
  for (int r = 12; r <= 25; ++r) EXPECT_EQ(s.RowTrimmed(r), "") << "row " << r;
  EXPECT_EQ(node.DoorFile(), before);
  EXPECT_EQ(TonesOf(node.Trace()).steps.size(), 0u);
}

TEST_P(PagerSession, NoKeyFillsTheFieldThenTellsTheSysopIsUnavailable) {
  Node node;
  node.door.FillUnused(e2e::DoorRecordUsedRanges());
  node.keys = "need help<Enter><wait:20>q<Enter>";
  Outcome o = Run(node);
  EXPECT_EQ(o.exit_code, 0) << o.err;

  Screen s = node.ScreenDump();
  ASSERT_TRUE(s.valid);
  EXPECT_EQ(s.At(4 + kBar, 14, 62), "need help" + std::string(53, ' '));
  EXPECT_EQ(s.At(8 + kBar, 40, 34), "SYSOP iS UNAVAiLABLE FOR CHAT ... ");
  EXPECT_EQ(s.At(8 + kBar, 74, 1), "]");
  // The prompt under the frame, with the answer echoed.
  EXPECT_EQ(s.RowTrimmed(10 + kBar), std::string(26, ' ') + "Page (A)gain or (Q)uit? q");

  // One record more: a copy of the last one with the page pending.
  std::string file = node.DoorFile();
  ASSERT_EQ(file.size(), 2 * e2e::kDoorRecordSize);
  EXPECT_EQ(file.substr(0, e2e::kDoorRecordSize), node.door.bytes);
  e2e::RecordImage marked = node.door;
  marked.SetU8(e2e::door::PagePending, 1);
  EXPECT_EQ(file.substr(e2e::kDoorRecordSize), marked.bytes);

  // 34 steps, each a rising run of four tones of 100 ms.
  ToneRun tones = TonesOf(node.Trace());
  ASSERT_EQ(tones.steps.size(), 34u);
  for (const auto& step : tones.steps) EXPECT_EQ(step, (std::vector<int>{100, 200, 300, 400}));
  ASSERT_EQ(tones.tone_lengths.size(), 136u);
  for (double len : tones.tone_lengths) EXPECT_NEAR(len, 0.100, 0.0005);
  // The reason was typed at once: the paging follows the screen's 150 ms
  // pause, and one step follows the other without a gap.
  EXPECT_NEAR(tones.step_starts.front(), 0.150, 0.02);
  for (size_t i = 1; i < tones.step_starts.size(); ++i) {
    EXPECT_NEAR(tones.step_starts[i] - tones.step_starts[i - 1], 0.400, 0.02) << "step " << i;
  }
}

TEST_P(PagerSession, LocalKeyStopsThePagingAndIsReadByThePrompt) {
  Node node;
  node.keys = "need help<Enter><wait:2>x<Enter>";
  const std::string before = node.door.bytes;
  Outcome o = Run(node);
  EXPECT_EQ(o.exit_code, 0) << o.err;

  Screen s = node.ScreenDump();
  ASSERT_TRUE(s.valid);
  EXPECT_EQ(s.At(8 + kBar, 40, 34), "PAGiNG SYSOP HAS BEEN ABORTED ... ");
  EXPECT_EQ(s.RowTrimmed(10 + kBar), std::string(26, ' ') + "Page (A)gain or (Q)uit? x");
  EXPECT_EQ(node.DoorFile(), before);
  // The paging stopped after the step in which the key came (about 2 s at
  // 0.4 s a step), well before the 34th.
  size_t steps = TonesOf(node.Trace()).steps.size();
  EXPECT_GE(steps, 4u);
  EXPECT_LE(steps, 6u);
}

struct EndingAnswer {
  const char* name;
  const char* keys;
};

class PagerAnswer : public ::testing::TestWithParam<std::tuple<std::string, EndingAnswer>> {};

TEST_P(PagerAnswer, AnythingButAEndsTheProgram) {
  const EndingAnswer& answer = std::get<1>(GetParam());
  Node node;
  node.keys = std::string("first<Enter><wait:2>") + answer.keys +
              "<wait:1>second<Enter><wait:2>q<Enter>";
  Outcome o = node.Run(std::get<0>(GetParam()));
  EXPECT_EQ(o.exit_code, 0) << o.err;
  Screen s = node.ScreenDump();
  ASSERT_TRUE(s.valid);
  // Still the first page: nothing of the keys after the answer was read.
  EXPECT_EQ(s.At(4 + kBar, 14, 6), "first ");
  EXPECT_EQ(s.At(8 + kBar, 40, 34), "PAGiNG SYSOP HAS BEEN ABORTED ... ");
  EXPECT_EQ(node.DoorFile(), node.door.bytes);
}

INSTANTIATE_TEST_SUITE_P(
    Programs, PagerAnswer,
    ::testing::Combine(::testing::Values("vantorel-fossil", "vantorel-uart"),
                       ::testing::Values(EndingAnswer{"q", "q<Enter>"},
                                         EndingAnswer{"Q", "Q<Enter>"},
                                         EndingAnswer{"z", "z<Enter>"},
                                         EndingAnswer{"Enter", "<Enter>"})),
    [](const auto& info) {
      std::string p = std::get<0>(info.param) == "vantorel-uart" ? "Uart" : "Fossil";
      return p + "_" + std::get<1>(info.param).name;
    });

TEST_P(PagerSession, AnswerAPagesAgainWithAFreshScreen) {
  Node node;
  node.keys = "first<Enter><wait:2>a<Enter>second<Enter><wait:2>q<Enter>";
  Outcome o = Run(node);
  EXPECT_EQ(o.exit_code, 0) << o.err;
  Screen s = node.ScreenDump();
  ASSERT_TRUE(s.valid);
  ExpectFrameRows(s, false);
  EXPECT_EQ(s.At(4 + kBar, 14, 62), "second" + std::string(56, ' '));
  EXPECT_EQ(s.At(8 + kBar, 40, 34), "PAGiNG SYSOP HAS BEEN ABORTED ... ");
  // The first page's prompt and answer were cleared with the screen.
  EXPECT_EQ(s.RowTrimmed(10 + kBar), std::string(26, ' ') + "Page (A)gain or (Q)uit? q");
  for (int r = 11 + kBar; r <= 25; ++r) EXPECT_EQ(s.RowTrimmed(r), "") << "row " << r;
  EXPECT_EQ(node.DoorFile(), node.door.bytes);
}

TEST_P(PagerSession, TwoTimeOutsWithAgainBetweenLeaveThreeRecords) {
  Node node;
  node.config.SetU8(e2e::config::PagerTones, 0);
  node.door.FillUnused(e2e::DoorRecordUsedRanges());
  node.keys = "r1<Enter><wait:10>A<Enter>r2<Enter><wait:10>q<Enter>";
  Outcome o = Run(node);
  EXPECT_EQ(o.exit_code, 0) << o.err;
  std::string file = node.DoorFile();
  ASSERT_EQ(file.size(), 3 * e2e::kDoorRecordSize);
  e2e::RecordImage marked = node.door;
  marked.SetU8(e2e::door::PagePending, 1);
  EXPECT_EQ(file.substr(0, e2e::kDoorRecordSize), node.door.bytes);
  EXPECT_EQ(file.substr(e2e::kDoorRecordSize, e2e::kDoorRecordSize), marked.bytes);
  EXPECT_EQ(file.substr(2 * e2e::kDoorRecordSize), marked.bytes);
  EXPECT_EQ(TonesOf(node.Trace()).steps.size(), 0u);
  Screen s = node.ScreenDump();
  ASSERT_TRUE(s.valid);
  EXPECT_EQ(s.At(4 + kBar, 14, 3), "r2 ");
}

TEST_P(PagerSession, TheReasonTakesAtMost62Characters) {
  Node node;
  std::string typed;
  for (int i = 0; i < 70; ++i) typed += static_cast<char>('a' + i % 26);
  node.keys = typed + "<Enter><wait:1>x<Enter>";
  Outcome o = Run(node);
  EXPECT_EQ(o.exit_code, 0) << o.err;
  Screen s = node.ScreenDump();
  ASSERT_TRUE(s.valid);
  EXPECT_EQ(s.At(4 + kBar, 14, 62), typed.substr(0, 62));
  EXPECT_EQ(s.At(4 + kBar, 76, 3), "] |");
}

TEST_P(PagerSession, WithoutTonesAStepIsATenthOfASecond) {
  // The key comes at 3.0 s: at 0.1 s a step the paging (which starts after
  // the 150 ms pause of the screen) is then near its end but still running.
  Node node;
  node.config.SetU8(e2e::config::PagerTones, 0);
  node.keys = "why<Enter><wait:3>x<Enter>";
  Outcome o = Run(node);
  EXPECT_EQ(o.exit_code, 0) << o.err;
  Screen s = node.ScreenDump();
  ASSERT_TRUE(s.valid);
  EXPECT_EQ(s.At(8 + kBar, 40, 34), "PAGiNG SYSOP HAS BEEN ABORTED ... ");
  EXPECT_EQ(node.DoorFile(), node.door.bytes);
  EXPECT_EQ(TonesOf(node.Trace()).steps.size(), 0u);

  // A key at 3.7 s comes after the 34 steps: the page has timed out.
  Node late;
  late.config.SetU8(e2e::config::PagerTones, 0);
  late.keys = "why<Enter><wait:3.7>x<Enter>";
  o = late.Run(GetParam());
  EXPECT_EQ(o.exit_code, 0) << o.err;
  s = late.ScreenDump();
  ASSERT_TRUE(s.valid);
  EXPECT_EQ(s.At(8 + kBar, 40, 34), "SYSOP iS UNAVAiLABLE FOR CHAT ... ");
  EXPECT_EQ(late.DoorFile().size(), 2 * e2e::kDoorRecordSize);
}

struct ClockCase {
  const char* start;
  const char* shown;
};

class PagerClock : public ::testing::TestWithParam<ClockCase> {};

TEST_P(PagerClock, TimeFieldShowsDayHourAndMinute) {
  Node node;
  node.door.SetU8(e2e::door::ChatAvailable, 0);
  node.clock = GetParam().start;
  Outcome o = node.Run("vantorel-fossil");
  EXPECT_EQ(o.exit_code, 0) << o.err;
  Screen s = node.ScreenDump();
  ASSERT_TRUE(s.valid);
  EXPECT_EQ(s.At(8 + kBar, 17, 11), std::string(GetParam().shown) + " ");
}

INSTANTIATE_TEST_SUITE_P(Times, PagerClock,
                         ::testing::Values(ClockCase{"2026-01-01T09:05:00", "Thu, 09:05"},
                                           ClockCase{"2026-01-04T14:30:00", "Sun, 14:30"},
                                           ClockCase{"2026-01-03T00:00:00", "Sat, 00:00"},
                                           ClockCase{"2026-01-05T23:59:59", "Mon, 23:59"}));

TEST_P(PagerSession, StatusBarOffPutsTheFrameAtTheTop) {
  Node node;
  node.door.SetU8(e2e::door::StatusBarOn, 0);
  node.door.SetU8(e2e::door::ChatAvailable, 0);
  Outcome o = Run(node);
  EXPECT_EQ(o.exit_code, 0) << o.err;
  Screen s = node.ScreenDump();
  ASSERT_TRUE(s.valid);
  EXPECT_EQ(s.At(1, 1, 2), ".-");
  EXPECT_EQ(s.At(8, 40, 34), "SYSOP iS UNAVAiLABLE FOR CHAT ... ");
  // The frame's colours as the codes set them: row 1 in blue on black.
  EXPECT_EQ(s.Attr(1, 1), 0x01);
  EXPECT_EQ(s.Attr(2, 10), 0x0F);   // the product name
  EXPECT_EQ(s.Attr(4, 4), 0x13);    // "Reason:" cyan on blue
  EXPECT_EQ(s.Attr(8, 5), 0x05);    // "Local Time:"
  EXPECT_EQ(s.Attr(8, 17), 0x03);   // the time
}

// The sysop answers with F1 while the blocks run: the paging stops with the
// key left waiting, the prompt's input reads it and runs the chat; when the
// chat ends the input ends with nothing typed and the pager ends the program
// itself, so the door file is not written back (the chat's marks included).
TEST_P(PagerSession, F1DuringThePagingRunsTheChatAtThePrompt) {
  Node node;
  node.door.FillUnused(e2e::DoorRecordUsedRanges());
  node.keys = "need help<Enter><wait:2><F1><wait:1>exit<Enter>";
  const std::string before = node.door.bytes;
  Outcome o = Run(node);
  EXPECT_EQ(o.exit_code, 0) << o.err;

  Screen s = node.ScreenDump();
  ASSERT_TRUE(s.valid);
  EXPECT_EQ(s.At(8 + kBar, 40, 34), "PAGiNG SYSOP HAS BEEN ABORTED ... ") << s.Dump();
  // The prompt, with no answer echoed, and the chat below it.
  EXPECT_EQ(s.RowTrimmed(10 + kBar), std::string(26, ' ') + "Page (A)gain or (Q)uit?");
  EXPECT_EQ(s.RowTrimmed(11 + kBar), "This is Sysop, How can I help you?") << s.Dump();
  EXPECT_EQ(s.RowTrimmed(12 + kBar), "exit");
  EXPECT_EQ(s.RowTrimmed(14 + kBar), "Ending Chat.") << s.Dump();
  for (int r = 15 + kBar; r <= 25; ++r) EXPECT_EQ(s.RowTrimmed(r), "") << "row " << r;
  // No second page and no record written: the file is as the BBS wrote it.
  size_t steps = TonesOf(node.Trace()).steps.size();
  EXPECT_GE(steps, 4u);
  EXPECT_LE(steps, 6u);
  EXPECT_EQ(Printable(node.DoorFile()), Printable(before));
}

// The kit's own end during the prompt after a time-out (here Alt-H) writes
// back the one record it holds: the marker record the pager appended is gone.
TEST_P(PagerSession, KitShutdownAfterATimeOutLeavesOnlyTheKitsRecord) {
  Node node;
  node.config.SetU8(e2e::config::PagerTones, 0);
  node.door.FillUnused(e2e::DoorRecordUsedRanges());
  node.keys = "r1<Enter><wait:10.5><Alt-H>";
  Outcome o = Run(node);
  EXPECT_EQ(o.exit_code, 0) << o.err;
  Screen s = node.ScreenDump();
  ASSERT_TRUE(s.valid);
  EXPECT_EQ(s.At(8 + kBar, 40, 34), "SYSOP iS UNAVAiLABLE FOR CHAT ... ");
  e2e::RecordImage expect = node.door;
  expect.SetI32(e2e::door::SecondsLeft, 3600 - 10);
  EXPECT_EQ(Printable(node.DoorFile()), Printable(expect.bytes));
}

INSTANTIATE_TEST_SUITE_P(Programs, PagerSession,
                         ::testing::Values("vantorel-fossil", "vantorel-uart"),
                         [](const auto& info) {
                           return info.param == "vantorel-uart" ? "Uart" : "Fossil";
                         });

}  // namespace
