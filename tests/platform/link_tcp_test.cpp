// tcp-listen and tcp: connections the program makes itself.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "platform/host/link_setting.h"
#include "tests/support/link_test_io.h"

namespace {

using linktest::Dial;
using linktest::Drain;
using linktest::FreePort;
using linktest::Open;
using linktest::ReadLink;

TEST(TcpListen, WaitsForOneCallerThenRefusesTheNext) {
  int port = FreePort();
  int caller = -1;
  std::thread dialer([&] { caller = Dial(port); });
  std::string error;
  auto link = Open("tcp-listen:" + std::to_string(port), &error);
  dialer.join();
  ASSERT_TRUE(link) << error;
  ASSERT_GE(caller, 0);
  EXPECT_EQ(Dial(port, 1), -1);  // later connections are refused

  EXPECT_TRUE(link->Carrier());
  EXPECT_EQ(link->Write(reinterpret_cast<const uint8_t*>("hello\xFF"), 6), 6u);
  EXPECT_EQ(Drain(caller), "hello\xFF");
  ASSERT_EQ(write(caller, "k\r", 2), 2);
  EXPECT_EQ(ReadLink(*link), "k\r");

  close(caller);
  bool lost = false;
  for (int i = 0; i < 1000 && !lost; ++i, usleep(5000)) lost = !link->Carrier();
  EXPECT_TRUE(lost);
}

TEST(TcpListen, EndOfProgramClosesTheConnection) {
  int port = FreePort();
  int caller = -1;
  std::thread dialer([&] { caller = Dial(port); });
  std::string error;
  auto link = Open("tcp-listen:127.0.0.1:" + std::to_string(port) + ",telnet", &error);
  dialer.join();
  ASSERT_TRUE(link) << error;
  link->Write(reinterpret_cast<const uint8_t*>("\xFF"), 1);
  link->Finish();
  // The offers and the cursor sent home, the doubled 255, then the end of
  // the connection.
  EXPECT_EQ(Drain(caller).substr(15), "\x1b[H\xFF\xFF");
  char c;
  EXPECT_EQ(read(caller, &c, 1), 0);
  close(caller);
}

TEST(TcpListen, DroppingDtrHangsUp) {
  int port = FreePort();
  int caller = -1;
  std::thread dialer([&] { caller = Dial(port); });
  std::string error;
  auto link = Open("tcp-listen:" + std::to_string(port), &error);
  dialer.join();
  ASSERT_TRUE(link) << error;
  link->SetModemLines(false, true);
  EXPECT_FALSE(link->Carrier());
  EXPECT_EQ(link->Fd(), -1);
  char c;
  EXPECT_EQ(read(caller, &c, 1), 0);
  close(caller);
}

TEST(TcpListen, UnlistenableAddressIsAnError) {
  std::string error;
  // 192.0.2.1 (TEST-NET-1) is not an address of this host.
  EXPECT_FALSE(Open("tcp-listen:192.0.2.1:" + std::to_string(FreePort()), &error));
  EXPECT_NE(error.find("cannot listen"), std::string::npos) << error;
}

TEST(TcpConnect, ConnectsOutBeforeTheDoorStarts) {
  int listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(listen(listener, 1), 0);
  socklen_t len = sizeof a;
  getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
  std::string error;
  auto link = Open("tcp:127.0.0.1:" + std::to_string(ntohs(a.sin_port)), &error);
  ASSERT_TRUE(link) << error;
  int peer = accept(listener, nullptr, nullptr);
  ASSERT_GE(peer, 0);
  link->Write(reinterpret_cast<const uint8_t*>("out"), 3);
  EXPECT_EQ(Drain(peer), "out");
  link->Finish();
  char c;
  EXPECT_EQ(read(peer, &c, 1), 0);
  close(peer);
  close(listener);
}

TEST(TcpConnect, RefusedConnectionIsAnError) {
  std::string error;
  EXPECT_FALSE(Open("tcp:127.0.0.1:" + std::to_string(FreePort()), &error));
  EXPECT_NE(error.find("cannot connect"), std::string::npos) << error;
}

}  // namespace
