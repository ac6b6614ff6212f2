// The detect option on scripted answers: the terminal's cursor position
// reports are taken out of the caller's bytes in whatever pieces they come
// and between whatever keys, the link is set for what they say, the door's
// bytes wait for the questions and then go out as the door sent them, and a
// terminal that does not answer in time changes nothing.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/host/link/link_backspace.h"
#include "platform/host/link/link_detect.h"
#include "platform/host/link/link_pipeline.h"
#include "platform/host/link/link_telnet.h"
#include "tests/support/memory_transport.h"

namespace {

const std::string kEsc = "\x1b";

// ---------------------------------------------------------------- reports

struct ReportCase {
  const char* name;
  std::vector<std::string> pieces;  // as they arrive
  std::string keys;                 // what goes on to the door, held starts released
  int count;
  int row0, column0;
};

class Reports : public ::testing::TestWithParam<ReportCase> {};

TEST_P(Reports, AreTakenOutAndEverythingElseGoesOnInOrder) {
  const ReportCase& c = GetParam();
  host::CursorReports reports;
  std::string keys;
  for (const std::string& piece : c.pieces)
    reports.Take(reinterpret_cast<const uint8_t*>(piece.data()), piece.size(), &keys);
  reports.Release(&keys);
  EXPECT_EQ(keys, c.keys) << c.name;
  EXPECT_EQ(reports.Count(), c.count) << c.name;
  if (c.count > 0) {
    EXPECT_EQ(reports.Row(0), c.row0) << c.name;
    EXPECT_EQ(reports.Column(0), c.column0) << c.name;
  }
}

std::vector<std::string> Bytes(const std::string& text) {
  std::vector<std::string> pieces;
  for (char c : text) pieces.emplace_back(1, c);
  return pieces;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Reports,
    ::testing::Values(
        ReportCase{"two answers", {"\x1b[12;2R\x1b[1;1R"}, "", 2, 12, 2},
        ReportCase{"split into single bytes", Bytes("\x1b[12;2R\x1b[1;1R"), "", 2, 12, 2},
        ReportCase{"split in the numbers", {"\x1b[1", "2;", "3", "R\x1b", "[1;1", "R"}, "", 2, 12, 3},
        ReportCase{"keys around and between", {"ab\x1b[3;2Rcd", "\x1b[1;1Ref"}, "abcdef", 2, 3, 2},
        ReportCase{"keys typed inside a split answer", {"x\x1b[4;", "2Ry"}, "xy", 1, 4, 2},
        ReportCase{"an arrow key", {"\x1b[A\x1b[2;2R"}, "\x1b[A", 1, 2, 2},
        ReportCase{"a function key", {"\x1b[15~\x1b[2;3R"}, "\x1b[15~", 1, 2, 3},
        ReportCase{"an ESC key before an answer", {"\x1b\x1b[2;2R"}, "\x1b", 1, 2, 2},
        ReportCase{"ESC then a letter", {"\x1bx"}, "\x1bx", 0, 0, 0},
        ReportCase{"an answer cut short by another", {"\x1b[5\x1b[6;2R"}, "\x1b[5", 1, 6, 2},
        ReportCase{"too many digits", {"\x1b[12345;1R"}, "\x1b[12345;1R", 0, 0, 0},
        ReportCase{"no row", {"\x1b[;1R"}, "\x1b[;1R", 0, 0, 0},
        ReportCase{"no column", {"\x1b[1;R"}, "\x1b[1;R", 0, 0, 0},
        ReportCase{"no separator", {"\x1b[12R"}, "\x1b[12R", 0, 0, 0},
        ReportCase{"two separators", {"\x1b[1;2;3R"}, "\x1b[1;2;3R", 0, 0, 0},
        ReportCase{"garbage bytes", {std::string("\xff\x00\x7f", 3), std::string("\x1b[\x00", 3)},
                   std::string("\xff\x00\x7f\x1b[\x00", 6), 0, 0, 0},
        ReportCase{"a third report is a key (Ctrl-F3 of xterm)",
                   {"\x1b[1;2R\x1b[1;1R\x1b[1;5R"}, "\x1b[1;5R", 2, 1, 2},
        ReportCase{"an unfinished answer at the end", {"k\x1b[7;"}, "k\x1b[7;", 0, 0, 0}),
    [](const ::testing::TestParamInfo<ReportCase>& info) {
      std::string name;
      for (const char* p = info.param.name; *p; ++p)
        name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
      return name;
    });

TEST(Reports, SayWhatTheTerminalIs) {
  struct Case {
    std::string answers;
    int count;
    bool utf8, home;
  } cases[] = {
      {"\x1b[1;2R\x1b[1;1R", 2, true, false},   // UTF-8, homes
      {"\x1b[9;2R\x1b[9;2R", 2, true, true},    // xterm-class: UTF-8, stays put
      {"\x1b[1;3R\x1b[1;1R", 2, false, false},  // CP437 BBS terminal: two cells, homes
      {"\x1b[4;3R\x1b[4;3R", 2, false, true},   // an 8-bit VT100 mode
      {"\x1b[25;2R", 1, true, false},           // only the first answered
      {"", 0, false, false},
  };
  for (const Case& c : cases) {
    host::CursorReports reports;
    std::string keys;
    reports.Take(reinterpret_cast<const uint8_t*>(c.answers.data()), c.answers.size(), &keys);
    const host::CallerTerminal t = reports.Found();
    EXPECT_EQ(t.answers, c.count) << c.answers.substr(1);
    EXPECT_EQ(t.utf8, c.utf8) << c.answers.substr(1);
    EXPECT_EQ(t.home, c.home) << c.answers.substr(1);
  }
}

// ---------------------------------------------------------------- the link

uint64_t g_now = 0;
uint64_t Now() { return g_now; }

using linktest::MemoryTransport;
using linktest::Wire;

// A link as BuildLink makes it for "...,detect" (with telnet when asked).
std::unique_ptr<host::LinkPipeline> DetectingLink(Wire* wire, bool telnet = false,
                                                  bool home = false) {
  std::vector<std::unique_ptr<host::LinkCodec>> codecs;
  codecs.push_back(std::make_unique<host::DelAsBackspaceCodec>());
  codecs.push_back(std::make_unique<host::DetectCodec>(&Now, home, false));
  if (telnet) codecs.push_back(std::make_unique<host::TelnetCodec>(false));
  return std::make_unique<host::LinkPipeline>(std::make_unique<MemoryTransport>(wire),
                                              std::move(codecs), nullptr, false);
}

std::string ReadAll(host::LinkPipeline& link) {
  std::string got;
  uint8_t buf[256];
  for (size_t n; (n = link.Read(buf, sizeof buf)) > 0;) got.append(reinterpret_cast<char*>(buf), n);
  return got;
}

void Write(host::LinkPipeline& link, const std::string& bytes) {
  ASSERT_EQ(link.Write(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), bytes.size());
}

// The door's first screen: a clear, a box glyph (CP437 205), a DEL glyph.
const std::string kDoorBytes = "\x1b[2J\xcd\x7f";

TEST(Detect, AnXtermClassTerminalGetsUtf8AndHomeAndTheDoorsBytesFollowTheQuestions) {
  g_now = 5000000;
  Wire wire;
  auto link = DetectingLink(&wire);
  // Keys typed before the questions are kept too.
  wire.incoming = "N";
  link->AskCaller();
  EXPECT_EQ(wire.sent, host::CallerQuestions());
  EXPECT_TRUE(link->AskingCaller());
  EXPECT_EQ(link->NextDue(), 5000000 + host::DetectCodec::kAnswerMicros);
  // The door runs ahead of the answers: its bytes wait, its reads get nothing.
  Write(*link, kDoorBytes);
  EXPECT_EQ(ReadAll(*link), "");
  EXPECT_EQ(wire.sent, host::CallerQuestions());

  g_now += 30000;
  wire.incoming = "e\x1b[7;";
  link->LookForAnswers();
  EXPECT_TRUE(link->AskingCaller());
  wire.incoming = "2R\x7f" "ed\xc3\xa9\x1b[7;2R";
  link->LookForAnswers();
  EXPECT_FALSE(link->AskingCaller());
  // After the questions: the clear homes, the glyph is UTF-8, the caller's
  // DEL is a Backspace, and the é typed before the answer came is decoded.
  EXPECT_EQ(wire.sent.substr(host::CallerQuestions().size()), "\x1b[2J\x1b[H\xe2\x95\x90\x7f");
  EXPECT_EQ(ReadAll(*link), "Ne\bed\x82");
  EXPECT_EQ(link->NextDue(), UINT64_MAX);
}

TEST(Detect, WhatEachTerminalGetsAndWhatTheTraceSays) {
  struct Case {
    std::string answers;
    std::string door_bytes_out, summary;
  } cases[] = {
      {"\x1b[3;2R\x1b[1;1R", "\x1b[2J\xe2\x95\x90\x7f", "utf8, answered in 0.012 s"},
      {"\x1b[3;3R\x1b[1;1R", kDoorBytes, "cp437, answered in 0.012 s"},
      {"\x1b[3;3R\x1b[3;3R", "\x1b[2J\x1b[H\xcd\x7f", "cp437 home, answered in 0.012 s"},
  };
  for (const Case& c : cases) {
    g_now = 0;
    Wire wire;
    auto link = DetectingLink(&wire);
    link->AskCaller();
    Write(*link, kDoorBytes);
    g_now = 12345;
    wire.incoming = c.answers;
    link->LookForAnswers();
    ASSERT_FALSE(link->AskingCaller());
    EXPECT_EQ(wire.sent.substr(host::CallerQuestions().size()), c.door_bytes_out) << c.summary;
  }
  // The summary, from the stage itself.
  g_now = 0;
  host::DetectCodec stage(&Now, false, false);
  std::string wire, keys, held;
  stage.Ask(&wire);
  g_now = 12999;
  const std::string answers = "\x1b[3;2R\x1b[3;2R";
  stage.Decode(reinterpret_cast<const uint8_t*>(answers.data()), answers.size(), &keys, &held);
  ASSERT_TRUE(stage.Settled());
  stage.End(&keys, &held);
  EXPECT_EQ(stage.Summary(), "utf8 home, answered in 0.012 s");
}

TEST(Detect, NoAnswerInTimeChangesNothingAndKeepsTheKeys) {
  g_now = 1000;
  Wire wire;
  auto link = DetectingLink(&wire);
  link->AskCaller();
  Write(*link, kDoorBytes);
  wire.incoming = "hi\x1b";
  link->LookForAnswers();
  g_now = 1000 + host::DetectCodec::kAnswerMicros - 1;
  link->LookForAnswers();
  EXPECT_TRUE(link->AskingCaller());
  EXPECT_EQ(wire.sent, host::CallerQuestions());
  g_now += 1;
  link->LookForAnswers();
  EXPECT_FALSE(link->AskingCaller());
  EXPECT_EQ(wire.sent, host::CallerQuestions() + kDoorBytes);
  // The ESC that might have begun an answer is the caller's key after all.
  EXPECT_EQ(ReadAll(*link), "hi\x1b");
  // The questions are over: a report now is the caller's to send.
  wire.incoming = "\x1b[1;1R";
  EXPECT_EQ(ReadAll(*link), "\x1b[1;1R");
}

TEST(Detect, GarbageIsKeysAndOneAnswerIsUsed) {
  g_now = 0;
  Wire wire;
  auto link = DetectingLink(&wire, false, true);
  link->AskCaller();
  wire.incoming = "\x1b[99999;1R\x1b[;R\x1b[2;2R";
  link->LookForAnswers();
  EXPECT_TRUE(link->AskingCaller());
  g_now = host::DetectCodec::kAnswerMicros;
  link->LookForAnswers();
  ASSERT_FALSE(link->AskingCaller());
  // UTF-8 from the one answer; the link's own home stays on.
  Write(*link, kDoorBytes);
  link->BeforeWait();
  EXPECT_EQ(wire.sent.substr(host::CallerQuestions().size()), "\x1b[2J\x1b[H\xe2\x95\x90\x7f");
  EXPECT_EQ(ReadAll(*link), "\x1b[99999;1R\x1b[;R");
}

// A UART's opening drops what the chip holds, and the door opens its port
// before its first byte: the keys typed during the questions wait for that
// byte, with what the caller types after them behind them.
TEST(Detect, KeysTypedMeanwhileWaitForTheDoorsFirstByte) {
  g_now = 0;
  Wire wire;
  auto link = DetectingLink(&wire);
  link->AskCaller();
  wire.incoming = "ab\x1b[1;3R\x1b[1;1R";
  link->LookForAnswers();
  ASSERT_FALSE(link->AskingCaller());
  wire.incoming = "c";
  EXPECT_EQ(ReadAll(*link), "");
  EXPECT_EQ(ReadAll(*link), "");
  Write(*link, "x");
  EXPECT_EQ(ReadAll(*link), "abc");
  // Without keys meanwhile nothing waits.
  Wire quiet;
  auto other = DetectingLink(&quiet);
  other->AskCaller();
  quiet.incoming = "\x1b[1;3R\x1b[1;1R";
  other->LookForAnswers();
  quiet.incoming = "d";
  EXPECT_EQ(ReadAll(*other), "d");
}

TEST(Detect, TheQuestionsFollowTelnetsOffersAndTheAnswersPassTelnet) {
  g_now = 0;
  Wire wire;
  auto link = DetectingLink(&wire, true);
  const std::string offers = wire.sent;
  ASSERT_FALSE(offers.empty());
  link->AskCaller();
  EXPECT_EQ(wire.sent, offers + host::CallerQuestions());
  // The client's agreement between the bytes of an answer.
  wire.incoming = "\x1b[2;\xff\xfd\x01" "2R\x1b[1;1R";
  link->LookForAnswers();
  EXPECT_FALSE(link->AskingCaller());
  Write(*link, "\xcd");
  link->BeforeWait();
  EXPECT_EQ(wire.sent.substr(wire.sent.size() - 3), "\xe2\x95\x90");
}

TEST(Detect, ACallerWhoHangsUpEndsTheQuestions) {
  g_now = 0;
  Wire wire;
  auto link = DetectingLink(&wire);
  link->AskCaller();
  wire.incoming = "x";
  wire.connected = false;
  link->LookForAnswers();
  EXPECT_FALSE(link->AskingCaller());
  Write(*link, kDoorBytes);
  EXPECT_EQ(ReadAll(*link), "x");
}

}  // namespace
