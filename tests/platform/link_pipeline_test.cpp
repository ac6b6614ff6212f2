// The layers of a link over a transport held in memory, whose room the test
// controls: what the door's Write is told, what reaches the wire, what the
// capture file gets, and what the PC's waits are told.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/host/link/link_pipeline.h"
#include "platform/host/link/link_telnet.h"
#include "platform/host/link/link_utf8.h"
#include "tests/support/memory_transport.h"
#include "tests/support/remove_at_exit.h"

namespace {

using linktest::MemoryTransport;
using linktest::Wire;

class Pipeline : public ::testing::Test {
 protected:
  // The descriptor the waits are told of: a pipe's write end, which the
  // test can fill so that it takes no output.
  void SetUp() override {
    ASSERT_EQ(pipe(pipe_), 0);
    fcntl(pipe_[1], F_SETFL, O_NONBLOCK);
    wire.fd = pipe_[1];
  }
  void TearDown() override {
    link.reset();
    close(pipe_[0]);
    close(pipe_[1]);
  }
  void FillPipe() {
    char junk[4096] = {};
    while (write(pipe_[1], junk, sizeof junk) > 0) {
    }
  }
  void DrainPipe() {
    char junk[4096];
    fcntl(pipe_[0], F_SETFL, O_NONBLOCK);
    while (read(pipe_[0], junk, sizeof junk) > 0) {
    }
  }
  int pipe_[2] = {-1, -1};
  // The layers wanted; `capture`: the out= file, empty for none.
  void Make(bool utf8, bool telnet, const std::string& capture_path = "") {
    std::vector<std::unique_ptr<host::LinkCodec>> codecs;
    if (utf8) codecs.push_back(std::make_unique<host::Utf8Codec>());
    if (telnet) codecs.push_back(std::make_unique<host::TelnetCodec>());
    std::unique_ptr<host::CaptureOut> capture;
    if (!capture_path.empty()) {
      std::string error;
      capture = host::CaptureOut::Open(capture_path, &error);
      ASSERT_TRUE(capture) << error;
    }
    link = std::make_unique<host::LinkPipeline>(std::make_unique<MemoryTransport>(&wire),
                                                std::move(codecs), std::move(capture), false);
  }
  size_t Write(const std::string& bytes) {
    return link->Write(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  }
  // The program waits: the host's wait asks the link first.
  bool Wait() { return link->BeforeWait(); }
  std::string ReadAll() {
    std::string got;
    uint8_t buf[64];
    while (size_t n = link->Read(buf, sizeof buf)) got.append(reinterpret_cast<char*>(buf), n);
    return got;
  }
  Wire wire;
  std::unique_ptr<host::LinkPipeline> link;
};

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

constexpr size_t kBatch = host::LinkPipeline::kBatchBytes;

std::string Pattern(size_t n) {
  std::string all(n, '\0');
  for (size_t i = 0; i < n; ++i) all[i] = static_cast<char>(i * 7 + i / 256);
  return all;
}

TEST_F(Pipeline, WithoutOptionsBytesPassUnchangedBothWays) {
  Make(false, false);
  std::string all;
  for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
  EXPECT_EQ(Write(all), 256u);
  Wait();
  EXPECT_EQ(wire.sent, all);
  wire.incoming = all;
  EXPECT_EQ(ReadAll(), all);
}

TEST_F(Pipeline, ReadGivesNoMoreThanAskedAndKeepsTheRest) {
  Make(false, false);
  wire.incoming = "abcdef";
  uint8_t buf[4];
  ASSERT_EQ(link->Read(buf, 1), 1u);
  EXPECT_EQ(buf[0], 'a');
  // Input the PC has not taken: the descriptor is not waited on.
  EXPECT_EQ(link->Fd(), -1);
  EXPECT_EQ(ReadAll(), "bcdef");
  EXPECT_EQ(link->Fd(), wire.fd);
}

// What the door sends between two waits reaches the transport in one write,
// in the order sent, through every layer; nothing leaves before the wait.
TEST_F(Pipeline, OutputBetweenTwoWaitsLeavesInOneBatchInOrder) {
  struct Case {
    bool utf8, telnet;
    std::string wire;
  };
  const Case cases[] = {
      {false, false, "ab\xDB\xFF\r\n"},
      {true, false, "ab\u2588\u00A0\r\n"},
      {false, true, "ab\xDB\xFF\xFF\r\n"},
      {true, true, "ab\u2588\u00A0\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "utf8 " << c.utf8 << " telnet " << c.telnet);
    wire = Wire{};
    wire.fd = pipe_[1];
    Make(c.utf8, c.telnet);
    Wait();
    wire.sent.clear();
    wire.sends = 0;
    for (char ch : std::string("ab\xDB\xFF\r\n")) EXPECT_EQ(Write(std::string(1, ch)), 1u);
    EXPECT_EQ(wire.sends, 0);
    EXPECT_EQ(wire.sent, "");
    EXPECT_TRUE(link->WantsWrite()) << "the batch waits for the descriptor";
    EXPECT_FALSE(Wait());
    EXPECT_EQ(wire.sends, 1);
    EXPECT_EQ(wire.sent, c.wire);
    EXPECT_FALSE(link->WantsWrite());
    Write("z");
    Wait();
    EXPECT_EQ(wire.sends, 2);
    EXPECT_EQ(wire.sent, c.wire + "z");
  }
}

// A batch that reaches its size goes out without waiting for the wait.
TEST_F(Pipeline, FullBatchLeavesAtOnceAndTheRestAtTheWait) {
  Make(false, false);
  const std::string all = Pattern(kBatch + 100);
  EXPECT_EQ(Write(all), all.size());
  EXPECT_EQ(wire.sends, 1);
  EXPECT_EQ(wire.sent, all.substr(0, kBatch));
  Wait();
  EXPECT_EQ(wire.sends, 2);
  EXPECT_EQ(wire.sent, all);
}

TEST_F(Pipeline, FullTransportHoldsTheTransmitterAndLosesNothing) {
  Make(false, false);
  wire.room = 3;
  const std::string all = Pattern(3 * kBatch);
  size_t taken = Write(all);
  // The batch is full and the transport took only 3: the link takes no more.
  EXPECT_GT(taken, kBatch - 1);
  EXPECT_LT(taken, all.size());
  EXPECT_EQ(wire.sent, all.substr(0, 3));
  EXPECT_TRUE(link->WantsWrite());
  EXPECT_EQ(link->Fd(), wire.fd);
  EXPECT_EQ(Write(all.substr(taken)), 0u);
  EXPECT_FALSE(Wait()) << "no room yet: the wait may block";
  wire.room = SIZE_MAX;
  EXPECT_TRUE(Wait()) << "room again: the PC hands over the rest at once";
  while (taken < all.size()) {
    size_t n = Write(all.substr(taken));
    ASSERT_GT(n, 0u);
    taken += n;
  }
  Wait();
  EXPECT_FALSE(link->WantsWrite());
  EXPECT_TRUE(wire.sent == all);
}

// Once room came and the PC offered nothing more (it purged its buffer), the
// waits block again instead of waking at once, again and again.
TEST_F(Pipeline, HeldTransmitterGetsOnePumpWhenRoomComes) {
  Make(false, false);
  wire.room = 0;
  const std::string all = Pattern(2 * kBatch);
  EXPECT_LT(Write(all), all.size());
  EXPECT_TRUE(link->WantsWrite());
  wire.room = SIZE_MAX;
  EXPECT_TRUE(Wait());
  EXPECT_FALSE(link->WantsWrite());
  EXPECT_FALSE(Wait());
  EXPECT_FALSE(Wait());
}

// A transport that takes part of a batch gets the rest first at the next
// wait, and nothing twice.
TEST_F(Pipeline, PartOfABatchTakenTheRestGoesFirst) {
  Make(true, true);
  Wait();
  wire.sent.clear();
  wire.room = 2;
  // 'a' whole, then the first byte of the three of U+2588.
  EXPECT_EQ(Write("a\xDB"), 2u);
  Wait();
  EXPECT_EQ(link->PendingWireBytes(), 2u);
  EXPECT_TRUE(link->WantsWrite());
  EXPECT_EQ(Write("b"), 1u);
  wire.room = 1;
  Wait();
  EXPECT_EQ(link->PendingWireBytes(), 2u);
  wire.room = 10;
  Wait();
  EXPECT_EQ(wire.sent, "a\u2588b");
  EXPECT_EQ(link->PendingWireBytes(), 0u);
}

TEST_F(Pipeline, LayersInOrderCaptureUtf8TelnetWire) {
  std::string path = ::testing::TempDir() + "link_pipeline_capture.bin";
  std::remove(path.c_str());
  testsupport::RemoveAtExit(path);
  Make(true, true, path);
  wire.sent.clear();
  // 255 is the CP437 no-break space: UTF-8 C2 A0, in which telnet has
  // nothing to escape; a literal IAC cannot come out of the UTF-8 layer.
  EXPECT_EQ(Write("\xFF\xDB" "A"), 3u);
  Wait();
  EXPECT_EQ(wire.sent, "\u00A0\u2588A");
  EXPECT_EQ(Slurp(path), "\xFF\xDB" "A");
}

TEST_F(Pipeline, TelnetAloneDoublesIacAndCaptureKeepsItSingle) {
  std::string path = ::testing::TempDir() + "link_pipeline_capture2.bin";
  std::remove(path.c_str());
  testsupport::RemoveAtExit(path);
  Make(false, true, path);
  wire.sent.clear();
  EXPECT_EQ(Write("\xFF" "x"), 2u);
  Wait();
  EXPECT_EQ(wire.sent, "\xFF\xFF" "x");
  EXPECT_EQ(Slurp(path), "\xFF" "x");
}

TEST_F(Pipeline, CaptureGetsOnlyWhatTheLinkTook) {
  std::string path = ::testing::TempDir() + "link_pipeline_capture3.bin";
  std::remove(path.c_str());
  testsupport::RemoveAtExit(path);
  Make(false, false, path);
  wire.room = 2;
  const std::string all = Pattern(2 * kBatch);
  const size_t taken = Write(all);
  ASSERT_LT(taken, all.size());
  Wait();
  EXPECT_TRUE(Slurp(path) == all.substr(0, taken));
  wire.room = SIZE_MAX;
  Wait();
  EXPECT_EQ(Write(all.substr(taken)), all.size() - taken);
  Wait();
  EXPECT_TRUE(Slurp(path) == all);
}

TEST_F(Pipeline, TelnetAnswersGoOutAndNegotiationNeverReachesTheDoor) {
  Make(false, true);
  EXPECT_EQ(wire.sent,
            std::string("\xFF\xFB\x00\xFF\xFB\x03\xFF\xFB\x01\xFF\xFD\x00\xFF\xFD\x03", 15) + "\x1b[H");
  wire.sent.clear();
  wire.incoming = std::string("\xFF\xFD\x18" "a\r\0", 6);
  EXPECT_EQ(ReadAll(), "a\r");
  Wait();
  EXPECT_EQ(wire.sent, "\xFF\xFC\x18");  // WONT TTYPE
}

TEST_F(Pipeline, CarrierFollowsTheTransportAndLateInputIsStillDelivered) {
  Make(false, false);
  EXPECT_TRUE(link->Carrier());
  wire.incoming = "bye";
  wire.connected = false;
  EXPECT_FALSE(link->Carrier());
  EXPECT_EQ(ReadAll(), "bye");
  EXPECT_EQ(link->Fd(), -1);
  EXPECT_FALSE(link->WantsWrite());
}

TEST_F(Pipeline, ModemLinesComeFromTheTransport) {
  Make(false, false);
  // Without lines of its own the modem is ready and has carrier while the
  // connection lasts; the caller's last bytes are still delivered.
  EXPECT_EQ(link->ModemInputs(), 0xB0);
  wire.incoming = "bye";
  wire.connected = false;
  EXPECT_EQ(link->ModemInputs(), 0x30);
  EXPECT_EQ(ReadAll(), "bye");
  // A transport with lines has them passed on as they are.
  wire.connected = true;
  for (int lines : {0xF0, 0x40, 0x90, 0x00}) {
    wire.lines = lines;
    EXPECT_EQ(link->ModemInputs(), lines);
  }
  wire.lines = 0xF0;
  link->Finish();
  EXPECT_EQ(link->ModemInputs(), 0x30);
  EXPECT_FALSE(link->Carrier());
}

TEST_F(Pipeline, WithoutCarrierOutputIsTakenAndGoesNowhere) {
  std::string path = ::testing::TempDir() + "link_pipeline_capture4.bin";
  std::remove(path.c_str());
  testsupport::RemoveAtExit(path);
  Make(false, false, path);
  wire.room = 0;
  const std::string all = Pattern(2 * kBatch);
  const size_t taken = Write(all);
  EXPECT_LT(taken, all.size());
  wire.connected = false;
  // A driver flushing its buffer at the end must not wait for ever.
  EXPECT_EQ(Write(all.substr(taken)), all.size() - taken);
  EXPECT_FALSE(link->WantsWrite());
  Wait();
  EXPECT_EQ(wire.sent, "");
  EXPECT_TRUE(Slurp(path) == all);
}

TEST_F(Pipeline, DroppingDtrHangsUpRaisingItAgainDoesNot) {
  Make(false, false);
  Write("bye");
  link->SetModemLines(true, false);
  EXPECT_EQ(wire.sent, "") << "raising a line is no reason to push out the batch";
  EXPECT_FALSE(wire.hung_up);
  EXPECT_TRUE(link->Carrier());
  link->SetModemLines(false, true);
  EXPECT_TRUE(wire.hung_up);
  EXPECT_EQ(wire.sent, "bye") << "what the door sent before the hang-up went first";
  EXPECT_FALSE(link->Carrier());
  link->SetModemLines(true, true);
  EXPECT_FALSE(link->Carrier());
}

TEST_F(Pipeline, FinishPushesPendingBytesThenEndsTheTransportOnce) {
  Make(true, false);
  wire.room = 1;
  EXPECT_EQ(Write("\xDB"), 1u);
  wire.room = 10;
  link->Finish();
  EXPECT_EQ(wire.sent, "\u2588");
  EXPECT_EQ(link->DroppedAtEnd(), 0u);
  EXPECT_TRUE(wire.finished);
  EXPECT_FALSE(link->Carrier());
  EXPECT_EQ(link->Fd(), -1);
  uint8_t b;
  EXPECT_EQ(link->Read(&b, 1), 0u);
  link->Finish();
}

// A peer that takes nothing more of the last bytes (its descriptor stays
// full) holds the end two seconds at most: the rest is dropped, counted, and
// the transport still ends as its kind requires.
TEST_F(Pipeline, FinishDropsWhatAPeerThatTakesNothingLeaves) {
  Make(true, false);
  wire.room = 0;
  EXPECT_EQ(Write("\xDB\xDB"), 2u);  // six wire bytes, in the batch
  FillPipe();
  link->Finish();
  EXPECT_EQ(wire.sent, "");
  EXPECT_EQ(link->DroppedAtEnd(), 6u);
  EXPECT_TRUE(wire.finished);
  EXPECT_FALSE(link->Carrier());
}

TEST_F(Pipeline, PaceIsReported) {
  auto paced = std::make_unique<host::LinkPipeline>(
      std::make_unique<MemoryTransport>(&wire), std::vector<std::unique_ptr<host::LinkCodec>>{},
      nullptr, true);
  EXPECT_TRUE(paced->Paced());
  Make(false, false);
  EXPECT_FALSE(link->Paced());
}

}  // namespace
