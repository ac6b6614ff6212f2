// tcp-listen and tcp: connections the program makes itself.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <thread>

#include "platform/host/link/link_setting.h"
#include "tests/support/link_test_io.h"

namespace {

using linktest::Dial;
using linktest::Drain;
using linktest::FreePort;
using linktest::Open;
using linktest::ReadLink;

TEST(TcpListen, WaitsForOneCallerThenRefusesTheNext) {
  auto call = linktest::Answer();
  auto& link = call.link;
  const int caller = call.caller;
  ASSERT_TRUE(link) << call.error;
  ASSERT_GE(caller, 0);
  EXPECT_EQ(Dial(call.port, 1), -1);  // later connections are refused

  EXPECT_TRUE(link->Carrier());
  EXPECT_EQ(link->Write(reinterpret_cast<const uint8_t*>("hello\xFF"), 6), 6u);
  link->BeforeWait();  // the door waits: its output goes out
  EXPECT_EQ(Drain(caller), "hello\xFF");
  ASSERT_EQ(write(caller, "k\r", 2), 2);
  EXPECT_EQ(ReadLink(*link), "k\r");

  close(caller);
  bool lost = false;
  for (int i = 0; i < 1000 && !lost; ++i, usleep(5000)) lost = !link->Carrier();
  EXPECT_TRUE(lost);
}

TEST(TcpListen, EndOfProgramClosesTheConnection) {
  auto call = linktest::Answer("127.0.0.1:", ",telnet");
  auto& link = call.link;
  const int caller = call.caller;
  ASSERT_TRUE(link) << call.error;
  link->Write(reinterpret_cast<const uint8_t*>("\xFF"), 1);
  link->Finish();
  // The offers and the cursor sent home, the doubled 255, then the end of
  // the connection.
  EXPECT_EQ(Drain(caller).substr(15), "\x1b[H\xFF\xFF");
  char c;
  EXPECT_EQ(read(caller, &c, 1), 0);
  close(caller);
}

// A caller who typed ahead of the door (bytes the door never read) still gets
// everything the door sent, and then the orderly end of the connection: a
// socket closed with unread input would be reset instead, and a reset throws
// away what has not left yet.
TEST(TcpListen, EndOfProgramDeliversEverythingToACallerWhoTypedAhead) {
  auto call = linktest::Answer();
  auto& link = call.link;
  const int caller = call.caller;
  ASSERT_TRUE(link) << call.error;
  const std::string typed(8192, 'k');
  ASSERT_EQ(write(caller, typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
  pollfd arrived{link->Fd(), POLLIN, 0};
  ASSERT_EQ(poll(&arrived, 1, 5000), 1);  // the keys wait, unread, at the door's end

  std::string got;
  int end = -1;  // what the caller's last read gave: 0 the end, else the error
  std::thread reader([&] {
    char buf[4096];
    for (;;) {
      ssize_t n = read(caller, buf, sizeof buf);
      if (n <= 0) {
        end = n == 0 ? 0 : errno;
        close(caller);  // as a client does when the connection ends
        return;
      }
      got.append(buf, static_cast<size_t>(n));
    }
  });
  std::string sent;
  for (int i = 0; i < 2000; ++i) {
    const uint8_t b = static_cast<uint8_t>('a' + i % 26);
    ASSERT_EQ(link->Write(&b, 1), 1u);
    sent.push_back(static_cast<char>(b));
  }
  link->Finish();
  reader.join();
  EXPECT_EQ(end, 0) << std::strerror(end);
  EXPECT_TRUE(got == sent) << got.size() << " of " << sent.size() << " bytes";
}

TEST(TcpListen, DroppingDtrHangsUp) {
  auto call = linktest::Answer();
  auto& link = call.link;
  const int caller = call.caller;
  ASSERT_TRUE(link) << call.error;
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
  link->BeforeWait();  // the door waits: its output goes out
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
