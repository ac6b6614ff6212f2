// vantorel-web's watcher of a console socket that is not a door's: one whose
// first byte is not a hello, or whose "hello" claims more than a hello can
// be, is closed at once and never listed, instead of being waited on for a
// frame that never ends; a door's own hello is listed.
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <ostream>
#include <string>

#include "platform/host/console/console_protocol.h"
#include "web/node_directory.h"

namespace {

using namespace host::console;

std::string Hello() {
  std::string payload, out;
  PutU8(payload, kProtocolVersion);
  PutText(payload, "Node 9");
  AppendFrame(out, kHello, payload);
  return out;
}

struct Case {
  const char* what;
  std::string answer;
  bool door;  // listed, and left open
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.what; }

class NodeGreeting : public testing::TestWithParam<Case> {};

TEST_P(NodeGreeting, OnlyADoorsHelloIsListed) {
  char dir[] = "/tmp/vantorel-greeting.XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  struct Cleanup {
    std::string dir;
    ~Cleanup() { std::filesystem::remove_all(dir); }
  } cleanup{dir};

  const int server = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string path = std::string(dir) + "/node9.sock";
  snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
  ASSERT_EQ(bind(server, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(listen(server, 4), 0);

  boost::asio::io_context io;
  web::NodeDirectory nodes(io, dir);
  std::string error;
  ASSERT_TRUE(nodes.Start(&error)) << error;

  // The directory's watcher connects; the socket answers the case's bytes.
  int peer = -1;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (peer < 0 && std::chrono::steady_clock::now() < deadline) {
    io.run_for(std::chrono::milliseconds(10));
    pollfd p{server, POLLIN, 0};
    if (poll(&p, 1, 0) == 1) peer = accept4(server, nullptr, nullptr, SOCK_CLOEXEC);
  }
  ASSERT_GE(peer, 0) << "no watcher came";
  ASSERT_EQ(write(peer, GetParam().answer.data(), GetParam().answer.size()),
            static_cast<ssize_t>(GetParam().answer.size()));

  // Until the watcher has closed its end, or the door is listed.
  bool closed = false;
  while (!closed && !nodes.Listed(9) && std::chrono::steady_clock::now() < deadline) {
    io.run_for(std::chrono::milliseconds(10));
    char buf[64];
    pollfd p{peer, POLLIN, 0};
    if (poll(&p, 1, 0) == 1 && read(peer, buf, sizeof buf) == 0) closed = true;
  }
  if (GetParam().door) {
    EXPECT_TRUE(nodes.Listed(9));
    EXPECT_FALSE(closed);
  } else {
    EXPECT_TRUE(closed) << "the watcher still waits on a socket that is not a door's";
    EXPECT_FALSE(nodes.Listed(9));
  }
  close(peer);
  close(server);
}

std::string HelloClaiming(size_t length) {
  std::string out(1, static_cast<char>(kHello));
  out.push_back(static_cast<char>(length & 0xff));
  out.push_back(static_cast<char>(length >> 8));
  out.append(1000, 'x');  // far more than any hello, far less than it claims
  return out;
}

INSTANTIATE_TEST_SUITE_P(
    Answers, NodeGreeting,
    testing::Values(Case{"a door's hello", Hello(), true},
                    // Reads as the start of an 'S' frame of 18515 bytes.
                    Case{"another program's banner", "SSH-2.0-OpenSSH_9.2\r\n" + std::string(600, 'z'), false},
                    Case{"a hello of 60000 bytes", HelloClaiming(60000), false}),
    [](const testing::TestParamInfo<Case>& info) {
      std::string name;
      for (const char* c = info.param.what; *c; ++c)
        if (isalnum(static_cast<unsigned char>(*c))) name += *c;
      return name;
    });

}  // namespace
