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

namespace {

struct Wire {
  std::string sent;       // what the transport took
  std::string incoming;   // what the peer has sent, not yet received
  size_t room = SIZE_MAX; // bytes the transport takes before it is full
  bool connected = true;
  bool hung_up = false;
  bool finished = false;
  int fd = -1;            // reported for the waits; the link only polls it
};

class MemoryTransport : public host::LinkTransport {
 public:
  explicit MemoryTransport(Wire* w) : w_(w) {}
  size_t Receive(uint8_t* buf, size_t max) override {
    size_t n = std::min(max, w_->incoming.size());
    w_->incoming.copy(reinterpret_cast<char*>(buf), n);
    w_->incoming.erase(0, n);
    return n;
  }
  size_t Send(const uint8_t* buf, size_t n) override {
    if (!w_->connected) return n;
    size_t take = std::min(n, w_->room);
    w_->sent.append(reinterpret_cast<const char*>(buf), take);
    w_->room -= take;
    return take;
  }
  bool Connected() const override { return w_->connected; }
  int InputFd() const override { return w_->connected ? w_->fd : -1; }
  int OutputFd() const override { return w_->connected ? w_->fd : -1; }
  void HangUp() override {
    w_->connected = false;
    w_->hung_up = true;
  }
  void Finish() override { w_->finished = true; }

 private:
  Wire* w_;
};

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

TEST_F(Pipeline, WithoutOptionsBytesPassUnchangedBothWays) {
  Make(false, false);
  std::string all;
  for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
  EXPECT_EQ(Write(all), 256u);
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

TEST_F(Pipeline, FullTransportHoldsTheTransmitterAndLosesNothing) {
  Make(false, false);
  wire.room = 3;
  EXPECT_EQ(Write("hello"), 3u);
  EXPECT_TRUE(link->WantsWrite());
  EXPECT_EQ(link->Fd(), wire.fd);
  EXPECT_EQ(Write("lo"), 0u);
  wire.room = 100;
  EXPECT_EQ(Write("lo"), 2u);
  EXPECT_FALSE(link->WantsWrite());
  EXPECT_EQ(wire.sent, "hello");
}

// Waiting for output only makes sense while the PC has more to offer; once
// the descriptor takes output again and the PC offered nothing, the link
// stops asking to be woken for it (it would wake at once, again and again).
TEST_F(Pipeline, HeldTransmitterIsWaitedOnUntilTheDescriptorTakesOutput) {
  Make(false, false);
  FillPipe();
  wire.room = 3;
  EXPECT_EQ(Write("hello"), 3u);
  EXPECT_TRUE(link->Carrier());
  EXPECT_TRUE(link->WantsWrite());
  DrainPipe();
  EXPECT_TRUE(link->Carrier());
  EXPECT_FALSE(link->WantsWrite());
}

// A character whose wire form went out in part counts as taken; its rest
// goes out before anything else, and the link holds nothing more.
TEST_F(Pipeline, SplitCharacterIsFinishedBeforeTheNextOne) {
  Make(true, true);
  wire.sent.clear();  // the telnet offers
  wire.room = 2;
  // 'a' whole, then the first byte of the three of U+2588.
  EXPECT_EQ(Write("a\xDB" "b"), 2u);
  EXPECT_EQ(link->PendingWireBytes(), 2u);
  EXPECT_TRUE(link->WantsWrite());
  EXPECT_EQ(Write("b"), 0u);  // room 0: the rest is still waiting
  wire.room = 1;
  EXPECT_EQ(Write("b"), 0u);  // one of the two went
  wire.room = 10;
  EXPECT_EQ(Write("b"), 1u);
  EXPECT_EQ(wire.sent, "a\u2588b");
  EXPECT_EQ(link->PendingWireBytes(), 0u);
}

TEST_F(Pipeline, LayersInOrderCaptureUtf8TelnetWire) {
  std::string path = ::testing::TempDir() + "link_pipeline_capture.bin";
  std::remove(path.c_str());
  Make(true, true, path);
  wire.sent.clear();
  // 255 is the CP437 no-break space: UTF-8 C2 A0, in which telnet has
  // nothing to escape; a literal IAC cannot come out of the UTF-8 layer.
  EXPECT_EQ(Write("\xFF\xDB" "A"), 3u);
  EXPECT_EQ(wire.sent, "\u00A0\u2588A");
  EXPECT_EQ(Slurp(path), "\xFF\xDB" "A");
}

TEST_F(Pipeline, TelnetAloneDoublesIacAndCaptureKeepsItSingle) {
  std::string path = ::testing::TempDir() + "link_pipeline_capture2.bin";
  std::remove(path.c_str());
  Make(false, true, path);
  wire.sent.clear();
  EXPECT_EQ(Write("\xFF" "x"), 2u);
  EXPECT_EQ(wire.sent, "\xFF\xFF" "x");
  EXPECT_EQ(Slurp(path), "\xFF" "x");
}

TEST_F(Pipeline, CaptureGetsOnlyWhatTheLinkTook) {
  std::string path = ::testing::TempDir() + "link_pipeline_capture3.bin";
  std::remove(path.c_str());
  Make(false, false, path);
  wire.room = 2;
  EXPECT_EQ(Write("abcd"), 2u);
  wire.room = 10;
  EXPECT_EQ(Write("cd"), 2u);
  EXPECT_EQ(Slurp(path), "abcd");
}

TEST_F(Pipeline, TelnetAnswersGoOutAndNegotiationNeverReachesTheDoor) {
  Make(false, true);
  EXPECT_EQ(wire.sent,
            std::string("\xFF\xFB\x00\xFF\xFB\x03\xFF\xFB\x01\xFF\xFD\x00\xFF\xFD\x03", 15) + "\x1b[H");
  wire.sent.clear();
  wire.incoming = std::string("\xFF\xFD\x18" "a\r\0", 6);
  EXPECT_EQ(ReadAll(), "a\r");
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

TEST_F(Pipeline, WithoutCarrierOutputIsTakenAndGoesNowhere) {
  std::string path = ::testing::TempDir() + "link_pipeline_capture4.bin";
  std::remove(path.c_str());
  Make(false, false, path);
  wire.room = 0;
  EXPECT_EQ(Write("ab"), 0u);
  wire.connected = false;
  // A driver flushing its buffer at the end must not wait for ever.
  EXPECT_EQ(Write("ab"), 2u);
  EXPECT_FALSE(link->WantsWrite());
  EXPECT_EQ(wire.sent, "");
  EXPECT_EQ(Slurp(path), "ab");
}

TEST_F(Pipeline, DroppingDtrHangsUpRaisingItAgainDoesNot) {
  Make(false, false);
  link->SetModemLines(true, false);
  EXPECT_FALSE(wire.hung_up);
  EXPECT_TRUE(link->Carrier());
  link->SetModemLines(false, true);
  EXPECT_TRUE(wire.hung_up);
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
  EXPECT_TRUE(wire.finished);
  EXPECT_FALSE(link->Carrier());
  EXPECT_EQ(link->Fd(), -1);
  uint8_t b;
  EXPECT_EQ(link->Read(&b, 1), 0u);
  link->Finish();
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
