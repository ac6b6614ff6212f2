// pty:PATH: a pseudo-terminal for a terminal program.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>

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

}  // namespace
