// vantorel-console's connection to a door, against servers that are not
// what a door should be: a hostile hello (twice), a frozen door whose queue
// is full, a socket served by another user. The watch list stays the
// sysop's while one node does not answer.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>

#include "console/node_connection.h"
#include "console/watch_list.h"
#include "platform/host/console/console_protocol.h"
#include "platform/host/event_loop.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace host::console;
using vconsole::NodeConnection;
using vconsole::OpenFailure;
using vconsole::OpenOptions;
using Clock = std::chrono::steady_clock;

struct TempDir : testsupport::TempDir {
  TempDir() : testsupport::TempDir("vantorel-attach") {}
};

sockaddr_un Address(const std::string& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
  return addr;
}

int Listen(const std::string& path, int backlog) {
  const sockaddr_un addr = Address(path);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, backlog) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Fills the listener's queue, as connections a frozen door never takes do.
std::vector<int> FillQueue(const std::string& path) {
  std::vector<int> held;
  const sockaddr_un addr = Address(path);
  for (int i = 0; i < 64; ++i) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
      ::close(fd);
      break;
    }
    held.push_back(fd);
  }
  return held;
}

std::string Hello(const std::string& node) {
  std::string p, wire;
  PutU8(p, kProtocolVersion);
  PutText(p, node);
  AppendFrame(wire, kHello, p);
  return wire;
}

TEST(NodeConnection, AHostileHelloReachesNoTerminalAndASecondOneChangesNothing) {
  TempDir dir;
  const std::string path = dir.path + "/node1.sock";
  const int listener = Listen(path, 4);
  ASSERT_GE(listener, 0);
  std::string error;
  OpenOptions options;
  auto node = NodeConnection::Open(path, options, &error);
  ASSERT_NE(node, nullptr) << error;
  const int server = ::accept(listener, nullptr, nullptr);
  ASSERT_GE(server, 0);
  const std::string wire = Hello("\x1B]0;pwned\x07\xC2\x9B" "2J\x9B") + Hello("\x1B[2Jsecond");
  ASSERT_EQ(::send(server, wire.data(), wire.size(), MSG_NOSIGNAL), static_cast<ssize_t>(wire.size()));
  const auto end = Clock::now() + std::chrono::seconds(10);
  while (Clock::now() < end && node->Service() && !node->Greeted()) host::PollWaitables(10);
  // Both frames read, then the first still stands.
  host::PollWaitables(10);
  node->Service();
  ASSERT_TRUE(node->Greeted());
  EXPECT_EQ(node->Node(), "?]0;pwned??2J?");
  ::close(server);
  ::close(listener);
}

TEST(NodeConnection, AFullQueueIsTriedForItsTimeThenSaidSo) {
  TempDir dir;
  const std::string path = dir.path + "/node1.sock";
  const int listener = Listen(path, 0);
  ASSERT_GE(listener, 0);
  std::vector<int> held = FillQueue(path);
  ASSERT_LT(held.size(), 64u) << "the queue never filled";
  for (int wait_ms : {0, 300}) {
    std::string error;
    OpenFailure failure = OpenFailure::None;
    OpenOptions options;
    options.wait_ms = wait_ms;
    const auto start = Clock::now();
    auto node = NodeConnection::Open(path, options, &error, &failure);
    const auto took = Clock::now() - start;
    EXPECT_EQ(node, nullptr);
    EXPECT_EQ(failure, OpenFailure::Busy) << error;
    EXPECT_EQ(error, path + ": the door does not answer (its console's queue stays full)");
    EXPECT_GE(took, std::chrono::milliseconds(wait_ms));
    EXPECT_LT(took, std::chrono::seconds(5));
  }
  for (int fd : held) ::close(fd);
  ::close(listener);
}

TEST(WatchList, StaysTheSysopsWhileOneNodeDoesNotAnswer) {
  TempDir dir;
  const int frozen = Listen(dir.path + "/node1.sock", 0);
  const int silent = Listen(dir.path + "/node2.sock", 4);
  const int live = Listen(dir.path + "/node3.sock", 4);
  ASSERT_GE(frozen, 0);
  ASSERT_GE(silent, 0);
  ASSERT_GE(live, 0);
  std::vector<int> held = FillQueue(dir.path + "/node1.sock");
  vconsole::WatchList list(dir.path);
  const auto start = Clock::now();
  EXPECT_TRUE(list.Rescan());
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(5));
  ASSERT_EQ(list.Nodes().size(), 3u);
  const int server = ::accept(live, nullptr, nullptr);
  ASSERT_GE(server, 0);
  const std::string wire = Hello("3");
  ASSERT_EQ(::send(server, wire.data(), wire.size(), MSG_NOSIGNAL), static_cast<ssize_t>(wire.size()));
  bool paged = false;
  const auto end = Clock::now() + std::chrono::seconds(10);
  while (Clock::now() < end && !list.Nodes()[2].connection->Greeted()) {
    host::PollWaitables(10);
    list.Service(&paged);
  }
  // Past the time a hello is due: node 1 could not be reached, node 2 took
  // the connection and said nothing, node 3 answers.
  const uint64_t later = list.Nodes()[1].connection->OpenedAt() + vconsole::kHelloDueUs;
  const auto lines = list.Lines(later);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(vconsole::StateText(lines[0]), "not answering");
  EXPECT_EQ(vconsole::StateText(lines[1]), "not answering");
  EXPECT_EQ(vconsole::StateText(lines[2]), "idle");
  // A look again tries the frozen node again, still without waiting.
  const auto again = Clock::now();
  list.Rescan();
  EXPECT_LT(Clock::now() - again, std::chrono::seconds(5));
  EXPECT_EQ(list.Nodes().size(), 3u);
  for (int fd : held) ::close(fd);
  for (int fd : {server, frozen, silent, live}) ::close(fd);
}

// A socket served by a user that is neither this one, nor root, nor of the
// console group is refused, naming that user. Needs root to be another user.
TEST(NodeConnection, ASocketServedByAnotherUserIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "becoming another user needs root";
  const passwd* nobody = ::getpwnam("nobody");
  if (nobody == nullptr) GTEST_SKIP() << "no user nobody";
  TempDir dir;
  ASSERT_EQ(::chmod(dir.path.c_str(), 0777), 0);
  const std::string path = dir.path + "/node1.sock";
  int ready[2], done[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(done), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(ready[0]);
    ::close(done[1]);
    if (::setgroups(0, nullptr) != 0 || ::setgid(nobody->pw_gid) != 0 || ::setuid(nobody->pw_uid) != 0) ::_exit(3);
    const int fd = Listen(path, 4);
    if (fd < 0 || ::chmod(path.c_str(), 0777) != 0) ::_exit(4);
    (void)!::write(ready[1], "r", 1);
    // The connections stay queued; the listener lives until the parent is done.
    char b;
    (void)!::read(done[0], &b, 1);
    ::_exit(0);
  }
  ::close(ready[1]);
  ::close(done[0]);
  char b;
  ASSERT_EQ(::read(ready[0], &b, 1), 1) << "the other user's server did not start";
  std::string error;
  OpenFailure failure = OpenFailure::None;
  auto node = NodeConnection::Open(path, OpenOptions{}, &error, &failure);
  EXPECT_EQ(node, nullptr);
  EXPECT_EQ(failure, OpenFailure::WrongPeer);
  EXPECT_EQ(error, path + ": served by nobody (uid " + std::to_string(nobody->pw_uid) +
                       "), not by this user, root or the console group: refused");
  // The other user's group as the console group lets it in.
  OpenOptions with_group;
  with_group.group = nobody->pw_gid;
  auto allowed = NodeConnection::Open(path, with_group, &error, &failure);
  EXPECT_NE(allowed, nullptr) << error;
  ::close(ready[0]);
  ::close(done[1]);
  ::waitpid(child, nullptr, 0);
}

}  // namespace
