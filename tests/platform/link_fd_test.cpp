// Links on descriptors the BBS hands over (fd:N): a socket, a terminal.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include "platform/host/link/link_setting.h"
#include "tests/support/link_test_io.h"

namespace {

using linktest::Drain;
using linktest::Open;
using linktest::ReadExactly;
using linktest::ReadLinkNow;

bool Open(int fd) { return fcntl(fd, F_GETFD) >= 0; }

class SocketHandedOver : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0); }
  void TearDown() override {
    link.reset();
    close(sv[0]);
    close(sv[1]);
  }
  void Make(const std::string& options = "") {
    std::string error;
    link = Open("fd:" + std::to_string(sv[0]) + options, &error);
    ASSERT_TRUE(link) << error;
  }
  int sv[2];  // sv[0] the door's, sv[1] the caller's
  std::unique_ptr<host::LinkPipeline> link;
};

TEST_F(SocketHandedOver, BytesPassBothWaysAndTheDescriptorIsWaitedOn) {
  Make();
  EXPECT_EQ(link->Fd(), sv[0]);
  EXPECT_TRUE(link->Carrier());
  ASSERT_EQ(write(sv[1], "hi\r\xFF", 4), 4);
  EXPECT_EQ(ReadLinkNow(*link), "hi\r\xFF");
  EXPECT_EQ(link->Write(reinterpret_cast<const uint8_t*>("ok\xFF"), 3), 3u);
  link->BeforeWait();  // the door waits: its output goes out
  EXPECT_EQ(Drain(sv[1]), "ok\xFF");
  // A socket is read without switching the BBS's descriptor to non-blocking.
  EXPECT_FALSE(fcntl(sv[0], F_GETFL) & O_NONBLOCK);
}

TEST_F(SocketHandedOver, CallerClosingDropsTheCarrier) {
  Make();
  ASSERT_EQ(write(sv[1], "x", 1), 1);
  close(sv[1]);
  sv[1] = -1;
  EXPECT_FALSE(link->Carrier());
  EXPECT_EQ(ReadLinkNow(*link), "x");
  EXPECT_EQ(link->Fd(), -1);  // nothing more to wait for
}

TEST_F(SocketHandedOver, PeerThatDoesNotReadHoldsTheTransmitterWithoutLoss) {
  Make();
  std::string all(1 << 22, '\0');
  for (size_t i = 0; i < all.size(); ++i) all[i] = static_cast<char>(i * 7 + i / 256);
  size_t taken = 0;
  auto offer = [&] {
    while (taken < all.size()) {
      size_t n = link->Write(reinterpret_cast<const uint8_t*>(all.data()) + taken,
                             all.size() - taken);
      if (n == 0) break;
      taken += n;
    }
  };
  offer();
  ASSERT_LT(taken, all.size());
  EXPECT_TRUE(link->WantsWrite());
  EXPECT_EQ(link->Fd(), sv[0]);
  // The caller starts reading; the rest follows, byte for byte.
  fcntl(sv[1], F_SETFL, O_NONBLOCK);
  std::string got;
  char buf[65536];
  for (int round = 0; got.size() < all.size() && round < 1000000; ++round) {
    ssize_t n = read(sv[1], buf, sizeof buf);
    if (n > 0) got.append(buf, static_cast<size_t>(n));
    offer();
  }
  EXPECT_EQ(taken, all.size());
  EXPECT_TRUE(got == all);
}

TEST_F(SocketHandedOver, DroppingDtrShutsTheSocketDownButLeavesItOpen) {
  Make();
  link->SetModemLines(false, true);
  EXPECT_FALSE(link->Carrier());
  EXPECT_EQ(Drain(sv[1]), "");  // end of file for the caller
  char c;
  EXPECT_EQ(read(sv[1], &c, 1), 0);
  link->Finish();
  EXPECT_TRUE(Open(sv[0]));
}

TEST_F(SocketHandedOver, FinishPushesTelnetRepliesAndLeavesTheSocketOpenForTheBbs) {
  Make(",telnet");
  EXPECT_EQ(Drain(sv[1]).size(), 18u);  // the offers and the cursor sent home
  link->Finish();
  EXPECT_TRUE(Open(sv[0]));
  ASSERT_EQ(write(sv[0], "bbs", 3), 3);  // the BBS goes on using it
  EXPECT_EQ(Drain(sv[1]), "bbs");
}

// A terminal the BBS hands over runs raw for the door and gets the BBS's own
// modes back at the end.
TEST(TerminalHandedOver, RawDuringTheSessionModesRestoredAfter) {
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
  ASSERT_GE(slave, 0);
  termios before;
  ASSERT_EQ(tcgetattr(slave, &before), 0);
  ASSERT_TRUE(before.c_lflag & ICANON);
  {
    std::string error;
    auto link = Open("fd:" + std::to_string(slave), &error);
    ASSERT_TRUE(link) << error;
    termios during;
    tcgetattr(slave, &during);
    EXPECT_FALSE(during.c_lflag & (ICANON | ECHO));
    EXPECT_FALSE(during.c_oflag & OPOST);
    // A key arrives at once, without Enter, and is not echoed.
    ASSERT_EQ(write(master, "k", 1), 1);
    pollfd p{slave, POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 1000), 1);
    EXPECT_EQ(ReadLinkNow(*link), "k");
    EXPECT_EQ(link->Write(reinterpret_cast<const uint8_t*>("\n"), 1), 1u);
    link->BeforeWait();  // the door waits: its output goes out
    EXPECT_EQ(ReadExactly(master, 1), "\n");  // no CR added
    link->Finish();
    EXPECT_TRUE(Open(slave));
    termios after;
    tcgetattr(slave, &after);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_oflag, before.c_oflag);
    EXPECT_FALSE(fcntl(slave, F_GETFL) & O_NONBLOCK);
  }
  close(slave);
  close(master);
}

TEST(TerminalHandedOver, OtherSideGoneDropsTheCarrier) {
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  grantpt(master);
  unlockpt(master);
  int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
  ASSERT_GE(slave, 0);
  std::string error;
  auto link = Open("fd:" + std::to_string(slave), &error);
  ASSERT_TRUE(link) << error;
  EXPECT_TRUE(link->Carrier());
  close(master);
  EXPECT_FALSE(link->Carrier());
  link.reset();
  close(slave);
}

TEST(InheritedFd, UnusableDescriptorsAreRefused) {
  std::string error;
  EXPECT_FALSE(Open("fd:987", &error));
  EXPECT_NE(error.find("not open"), std::string::npos) << error;
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  EXPECT_FALSE(Open("fd:" + std::to_string(p[0]), &error));
  EXPECT_NE(error.find("reading and writing"), std::string::npos) << error;
  close(p[0]);
  close(p[1]);
}

}  // namespace
