// What the caller's line carries during a page, byte for byte: the pager's
// texts as the colour-code translation makes them under ANS and ASC, the
// cursor moves, the echo of what the caller types. The expected stream is
// built here from the texts and the translation table alone.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/e2e_pager_texts.h"
#include "tests/support/e2e_support.h"

namespace {

using e2e::CallerStream;
using e2e::Node;
using e2e::Printable;

// A caller on COM1 of the FOSSIL build.
void CallerNode(Node& node, const std::string& graphics) {
  node.door.SetU8(e2e::door::LocalSession, 0);
  node.door.SetText(e2e::door::Graphics, graphics);
  node.config.SetU8(e2e::config::PagerTones, 0);
  node.caller = true;
}

class PagerStream : public ::testing::TestWithParam<std::string> {
 protected:
  bool Ansi() const { return GetParam() == "ANS"; }
};

TEST_P(PagerStream, TimedOutPageAndQuit) {
  Node node;
  CallerNode(node, GetParam());
  node.caller_script = "my modem is on fire<Enter><wait:10>q<Enter>";
  e2e::Outcome o = node.Run("vantorel-fossil");
  EXPECT_EQ(o.exit_code, 0) << o.err;

  CallerStream expect(Ansi());
  e2e::StreamTimedOutPage(expect, "Thu, 12:00", "my modem is on fire");
  e2e::StreamTyped(expect, "q", true);
  EXPECT_EQ(Printable(node.Sent()), Printable(expect.Bytes()));
  EXPECT_EQ(node.DoorFile().size(), 2 * e2e::kDoorRecordSize);
}

TEST_P(PagerStream, SysopNotAvailable) {
  Node node;
  CallerNode(node, GetParam());
  node.door.SetU8(e2e::door::ChatAvailable, 0);
  node.clock = "2026-01-04T14:30:00";
  node.caller_script = "hello<Enter>";
  e2e::Outcome o = node.Run("vantorel-fossil");
  EXPECT_EQ(o.exit_code, 0) << o.err;

  CallerStream expect(Ansi());
  e2e::StreamFrame(expect, "Sun, 14:30");
  expect.Goto(8, 40);
  expect.CodedLn("@X03SYSOP iS UNAVAiLABLE FOR CHAT ... \r");
  EXPECT_EQ(Printable(node.Sent()), Printable(expect.Bytes()));
  EXPECT_EQ(node.DoorFile(), node.door.bytes);
}

TEST_P(PagerStream, AbortedByALocalKeyThenPagedAgain) {
  Node node;
  CallerNode(node, GetParam());
  node.caller_script = "one<Enter><wait:5>two<Enter>";
  node.keys = "<wait:1>a<Enter><wait:5>z<wait:1><Enter>";
  e2e::Outcome o = node.Run("vantorel-fossil");
  EXPECT_EQ(o.exit_code, 0) << o.err;

  const std::string sent = node.Sent();
  // The number of blocks each page made before the key is the run's own;
  // the rest of the stream is fixed by it.
  CallerStream head(Ansi());
  e2e::StreamFrame(head, "Thu, 12:00");
  e2e::StreamWaiting(head);
  e2e::StreamReasonPrompt(head);
  e2e::StreamTyped(head, "one", true);
  e2e::StreamPagingStart(head);
  ASSERT_EQ(Printable(sent.substr(0, head.Bytes().size())), Printable(head.Bytes()));

  CallerStream expect(Ansi());
  e2e::StreamFrame(expect, "Thu, 12:00");
  e2e::StreamWaiting(expect);
  e2e::StreamReasonPrompt(expect);
  e2e::StreamTyped(expect, "one", true);
  e2e::StreamPagingStart(expect);
  // Blocks until the key at 1 s: the paging starts after the 150 ms pause,
  // at 0.1 s a step, so the key is seen after about 9 steps.
  const size_t first_blocks = e2e::Count(sent.substr(0, sent.find("PAGiNG")), "\xDB");
  ASSERT_GE(first_blocks, 7u);
  ASSERT_LE(first_blocks, 10u);
  e2e::StreamBlocks(expect, static_cast<int>(first_blocks));
  e2e::StreamAborted(expect);
  e2e::StreamAskAgain(expect);
  e2e::StreamTyped(expect, "a", true);
  e2e::StreamFrame(expect, "Thu, 12:00");
  e2e::StreamWaiting(expect);
  e2e::StreamReasonPrompt(expect);
  e2e::StreamTyped(expect, "two", true);
  e2e::StreamPagingStart(expect);
  const size_t second_start = sent.find("PAGiNG") + 1;
  const size_t second_blocks =
      e2e::Count(sent.substr(second_start, sent.find("PAGiNG", second_start) - second_start),
                 "\xDB");
  ASSERT_GE(second_blocks, 1u);
  ASSERT_LT(second_blocks, 34u);
  e2e::StreamBlocks(expect, static_cast<int>(second_blocks));
  e2e::StreamAborted(expect);
  e2e::StreamAskAgain(expect);
  e2e::StreamTyped(expect, "z", true);
  EXPECT_EQ(Printable(sent), Printable(expect.Bytes()));
}

INSTANTIATE_TEST_SUITE_P(Graphics, PagerStream, ::testing::Values("ANS", "ASC"));

TEST(PagerStreamDetail, FirstCodesOfTheFrameUnderAns) {
  // The first colour code of the session sends its background, then its
  // foreground; the next code with the same background only its foreground.
  Node node;
  CallerNode(node, "ANS");
  node.door.SetU8(e2e::door::ChatAvailable, 0);
  e2e::Outcome o = node.Run("vantorel-fossil");
  EXPECT_EQ(o.exit_code, 0) << o.err;
  const std::string start = "\x1B[2J\x1B[0m\x1B[34m." + std::string(76, '-') + ".\x1B[37m\r\n";
  EXPECT_EQ(Printable(node.Sent().substr(0, start.size())), Printable(start));
}

TEST(PagerStreamDetail, AscSendsNoColourSequences) {
  Node node;
  CallerNode(node, "ASC");
  node.door.SetU8(e2e::door::ChatAvailable, 0);
  e2e::Outcome o = node.Run("vantorel-fossil");
  EXPECT_EQ(o.exit_code, 0) << o.err;
  // The clear and the two cursor moves are all the sequences sent.
  EXPECT_EQ(e2e::Count(node.Sent(), "\x1B["), 3u);
}

}  // namespace
