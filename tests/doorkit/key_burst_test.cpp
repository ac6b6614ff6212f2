// Keys that come in while the door is between its looks at the line: a pump
// may move them into the driver's buffer just after the door found the line
// empty, and the wait that follows must not then sleep a tick on input that
// is already there. On the virtual clock time moves only while the door
// waits, so a line typed in one burst is read and echoed whole with no time
// passing from the burst's arrival on, wherever in the door's polling it
// arrives.
#include <gtest/gtest.h>

#include <string>

#include "doorkit/console/line_input.h"
#include "tests/doorkit/input_fixture.h"

namespace {

using inputtest::InputTest;

class KeyBurstTest : public InputTest {};

TEST_F(KeyBurstTest, ABurstIsEchoedWholeBeforeATickPassesWhereverItArrives) {
  // Each of the door's polls reads the link at least once; a burst on each
  // of the first 40 reads arrives at every point of a few rounds of polling.
  for (int nth = 1; nth <= 40; ++nth) {
    SCOPED_TRACE(testing::Message() << "burst on read " << nth);
    Start();
    testpc::MemoryLink& link = pc_->Com(inputtest::kCallerCom);
    link.FeedOnRead(nth, "help me\r");
    std::string line;
    uint64_t ended = 0;
    InDoor([&] {
      line = ReadLine(62).Str();
      ended = pc::ElapsedMicros();
    });
    EXPECT_EQ(line, "help me");
    EXPECT_EQ(ended, link.fed_at) << "time passed after the burst came";
    EXPECT_EQ(Sent(), "help me\r\n");
  }
}

}  // namespace
