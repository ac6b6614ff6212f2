// pty:PATH: a pseudo-terminal for a terminal program.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <termios.h>
#include <thread>

#include "platform/host/link/link_pty.h"
#include "platform/host/link/link_setting.h"
#include "tests/support/link_test_io.h"

namespace {

using linktest::Drain;
using linktest::Open;
using linktest::ReadExactly;
using linktest::ReadLink;

class Pty : public ::testing::Test {
 protected:
  void SetUp() override {
    path = ::testing::TempDir() + "link_pty_test." + std::to_string(getpid());
    unlink(path.c_str());
  }
  void TearDown() override {
    if (terminal >= 0) close(terminal);
    unlink(path.c_str());
  }
  // Open the link while a terminal program opens PATH once it appears.
  std::unique_ptr<host::LinkPipeline> OpenWithTerminal(std::string* error) {
    std::thread program([this] {
      for (int i = 0; i < 500 && terminal < 0; ++i) {
        terminal = open(path.c_str(), O_RDWR | O_NOCTTY);
        if (terminal < 0) usleep(10000);
      }
    });
    auto link = Open("pty:" + path, error);
    program.join();
    return link;
  }
  std::string path;
  int terminal = -1;
};

TEST_F(Pty, DoorStartsWhenTheOtherSideIsOpenedAndBytesPassRaw) {
  std::string error;
  auto link = OpenWithTerminal(&error);
  ASSERT_TRUE(link) << error;
  ASSERT_GE(terminal, 0);
  struct stat st;
  ASSERT_EQ(lstat(path.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_TRUE(link->Carrier());
  EXPECT_GE(link->Fd(), 0);

  // No line discipline in the way: no CR added, no echo, Ctrl-C and DEL pass.
  const std::string out = "a\nb\x03\x7f\xFF";
  EXPECT_EQ(link->Write(reinterpret_cast<const uint8_t*>(out.data()), out.size()), out.size());
  link->BeforeWait();  // the door waits: its output goes out
  EXPECT_EQ(ReadExactly(terminal, out.size()), out);
  ASSERT_EQ(write(terminal, "\x03\r\x7f" "k", 4), 4);
  EXPECT_EQ(ReadLink(*link), "\x03\r\x7f" "k");
  EXPECT_EQ(Drain(terminal), "");
}

TEST_F(Pty, ClosingTheOtherSideDropsTheCarrier) {
  std::string error;
  auto link = OpenWithTerminal(&error);
  ASSERT_TRUE(link) << error;
  close(terminal);
  terminal = -1;
  EXPECT_FALSE(link->Carrier());
  EXPECT_EQ(link->Fd(), -1);
}

TEST_F(Pty, EndOfProgramRemovesTheLink) {
  std::string error;
  auto link = OpenWithTerminal(&error);
  ASSERT_TRUE(link) << error;
  link->Finish();
  struct stat st;
  EXPECT_NE(lstat(path.c_str(), &st), 0);
  // The terminal program sees the pseudo-terminal end.
  char c;
  EXPECT_LE(read(terminal, &c, 1), 0);
}

// The door's last bytes reach a terminal program that reads them only while
// the program ends: the pseudo-terminal is not hung up under them (a hang-up
// throws away what the other side has not read yet).
TEST_F(Pty, EndOfProgramLetsTheTerminalReadTheLastBytes) {
  std::string error;
  auto link = OpenWithTerminal(&error);
  ASSERT_TRUE(link) << error;
  const std::string last = "Goodbye!\r\n";
  EXPECT_EQ(link->Write(reinterpret_cast<const uint8_t*>(last.data()), last.size()), last.size());
  std::atomic<bool> ended{false};
  std::thread end([&] {
    link->Finish();
    ended = true;
  });
  // The terminal program is busy for a moment before it reads again.
  for (int i = 0; i < 50 && !ended; ++i) usleep(2000);
  EXPECT_EQ(ReadExactly(terminal, last.size()), last);
  end.join();
  struct stat st;
  EXPECT_NE(lstat(path.c_str(), &st), 0);
}

TEST_F(Pty, AnOldSymbolicLinkIsReplacedAnythingElseIsAnError) {
  ASSERT_EQ(symlink("/nonexistent", path.c_str()), 0);
  std::string error;
  auto link = OpenWithTerminal(&error);
  ASSERT_TRUE(link) << error;
  link.reset();
  close(terminal);
  terminal = -1;

  int f = open(path.c_str(), O_CREAT | O_WRONLY, 0644);
  ASSERT_GE(f, 0);
  close(f);
  EXPECT_FALSE(Open("pty:" + path, &error));
  EXPECT_NE(error.find("not a symbolic link"), std::string::npos) << error;
}

// A path that this program holds as its link is refused to a second link
// (as it is to another program, whose claim is the same kernel name), with
// its first link left working; once the first link is gone, the path is
// free again.
TEST_F(Pty, APathInUseIsRefusedAndFreedWithItsLink) {
  std::string error;
  auto link = OpenWithTerminal(&error);
  ASSERT_TRUE(link) << error;
  EXPECT_FALSE(Open("pty:" + path, &error));
  EXPECT_NE(error.find("another running program"), std::string::npos) << error;
  EXPECT_NE(error.find(path), std::string::npos) << error;
  // Another spelling of the same path is the same link.
  const std::string slash = path.rfind('/') == std::string::npos
                                ? "./" + path
                                : path.substr(0, path.rfind('/')) + "/." + path.substr(path.rfind('/'));
  EXPECT_FALSE(host::PtyPathClaim::Take(slash, &error)) << slash;
  struct stat st;
  ASSERT_EQ(lstat(path.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  const std::string out = "still here";
  EXPECT_EQ(link->Write(reinterpret_cast<const uint8_t*>(out.data()), out.size()), out.size());
  link->BeforeWait();  // the door waits: its output goes out
  EXPECT_EQ(ReadExactly(terminal, out.size()), out);

  link.reset();
  close(terminal);
  terminal = -1;
  EXPECT_NE(lstat(path.c_str(), &st), 0);
  EXPECT_TRUE(host::PtyPathClaim::Take(path, &error)) << error;
}

// A terminal program sets its port up after opening it, and that set-up may
// throw away what is queued for it: the door's first bytes go out only once
// the line settings have stopped changing, so they all arrive.
TEST_F(Pty, FirstBytesWaitUntilTheTerminalProgramHasSetItsPortUp) {
  std::atomic<int> opened{-1};
  std::thread program([&] {
    int fd = -1;
    for (int i = 0; i < 500 && fd < 0; ++i) {
      fd = open(path.c_str(), O_RDWR | O_NOCTTY);
      if (fd < 0) usleep(10000);
    }
    opened = fd;
    if (fd < 0) return;
    // As picocom does: its own modes, replacing the queued input; then a
    // second change of the rate a moment later.
    termios t{};
    tcgetattr(fd, &t);
    cfsetspeed(&t, B9600);
    tcsetattr(fd, TCSAFLUSH, &t);
    usleep(50000);
    cfsetspeed(&t, B19200);
    tcsetattr(fd, TCSAFLUSH, &t);
  });
  std::string error;
  auto link = Open("pty:" + path, &error);
  // The door's first screen, at once.
  const std::string first(1329, 'x');
  size_t sent = 0;
  for (int i = 0; link && i < 1000 && sent < first.size(); ++i) {
    sent += link->Write(reinterpret_cast<const uint8_t*>(first.data()) + sent, first.size() - sent);
    link->BeforeWait();  // the door waits: its output goes out
    if (sent < first.size()) usleep(1000);
  }
  program.join();
  terminal = opened;
  ASSERT_TRUE(link) << error;
  ASSERT_GE(terminal, 0);
  EXPECT_EQ(ReadExactly(terminal, first.size()), first);
}

TEST(PtySettle, WhenTheFirstBytesMayGo) {
  using host::PtySettle;
  struct Case {
    long millis, last_change;
    bool settled;
  } cases[] = {
      {0, -1, false},
      {PtySettle::kQuietWithoutChangeMillis - 1, -1, false},
      {PtySettle::kQuietWithoutChangeMillis, -1, true},
      {10, 5, false},
      {5 + PtySettle::kQuietAfterChangeMillis - 1, 5, false},
      {5 + PtySettle::kQuietAfterChangeMillis, 5, true},
      {PtySettle::kLongestMillis - 1, PtySettle::kLongestMillis - 2, false},
      {PtySettle::kLongestMillis, PtySettle::kLongestMillis - 1, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PtySettle::Settled(c.millis, c.last_change), c.settled)
        << c.millis << " ms, last change at " << c.last_change;
  }
}

}  // namespace
