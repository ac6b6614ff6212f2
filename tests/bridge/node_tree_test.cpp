// The node trees in the launcher's state directory: directories the user's
// alone, a lock per node, --node free past nodes that cannot be used; and
// the console a door gets, a terminal locked for one door at a time.
#include "bridge/node_tree.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "bridge/door_launch.h"
#include "tests/support/temp_dir.h"

namespace {

// Each test gets a temporary directory of its own. dir_ is initialised from temp_, so temp_ has to
// stay declared first.
class NodeTreeTest : public ::testing::Test {
 protected:
  testsupport::TempDir temp_{"vantorel-nodes"};
  const std::string dir_ = temp_.path;
};

TEST_F(NodeTreeTest, DirectoriesOthersCanWriteInAreRefused) {
  // Each mode lets the group or others write. 01777 is here because the sticky bit does not excuse
  // a directory, and 0720 and 0702 because one write bit is enough.
  for (mode_t mode : {0777, 01777, 0770, 0720, 0702}) {
    SCOPED_TRACE(mode);
    const std::string state = dir_ + "/state";
    std::filesystem::remove_all(state);
    ASSERT_EQ(mkdir(state.c_str(), 0700), 0);
    // The umask cuts down the mode given to mkdir, so chmod sets the exact bits.
    ASSERT_EQ(chmod(state.c_str(), mode), 0);
    EXPECT_THROW(bridge::NodeTree(state, 1), bridge::SetupError);
    EXPECT_TRUE(std::filesystem::is_empty(state));
    ASSERT_EQ(chmod(state.c_str(), 0755), 0);  // read by others is fine
    ASSERT_EQ(mkdir((state + "/node1").c_str(), 0700), 0);
    ASSERT_EQ(chmod((state + "/node1").c_str(), mode), 0);
    // The state directory now passes and the fault lies in one node, so the error is NodeUnusable
    // and node 2 beside it still opens.
    EXPECT_THROW(bridge::NodeTree(state, 1), bridge::NodeUnusable);
    EXPECT_NO_THROW(bridge::NodeTree(state, 2));
  }
}

TEST_F(NodeTreeTest, FreePassesOverNodesItCannotUseAndRunningOnes) {
  ASSERT_EQ(mkdir((dir_ + "/node1").c_str(), 0777), 0);
  ASSERT_EQ(chmod((dir_ + "/node1").c_str(), 0777), 0);
  std::ofstream(dir_ + "/node2") << "a file in the way";
  // Has to live until FirstFree has run: its lock is what makes node 3 a running one.
  bridge::NodeTree three(dir_, 3);
  ASSERT_EQ(mkdir((dir_ + "/node4").c_str(), 0700), 0);
  // A plain open of a FIFO can wait for its other end, so a lock opened that way would hang the
  // search here.
  ASSERT_EQ(mkfifo((dir_ + "/node4/lock").c_str(), 0600), 0);
  std::vector<std::string> passed;
  auto tree = bridge::NodeTree::FirstFree(dir_, &passed);
  EXPECT_EQ(tree->Node(), 5);
  // Nodes 1, 2 and 4 give a reason each. Node 3 is merely running and is passed over without one.
  ASSERT_EQ(passed.size(), 3u);
  EXPECT_NE(passed[0].find("node1: others can write in the directory (mode 0777)"), std::string::npos);
  EXPECT_NE(passed[1].find("node2: not a directory of its own"), std::string::npos);
  EXPECT_NE(passed[2].find("node4/lock: the node's lock is not a regular file"), std::string::npos);
}

// The lock is on the open file: a descriptor the door inherits keeps the
// node locked after the launcher's own has gone.
TEST_F(NodeTreeTest, AnInheritedLockDescriptorKeepsTheNodeLocked) {
  int kept = -1;
  {
    bridge::NodeTree tree(dir_, 7);
    kept = dup(tree.LockFd());
  }
  EXPECT_THROW(bridge::NodeTree(dir_, 7), bridge::NodeBusy);
  close(kept);
  EXPECT_NO_THROW(bridge::NodeTree(dir_, 7));
}

// An option beats the environment's value, which is the third argument; null and empty both count
// as not asked. A console directory becomes a socket named after the node, but two options that
// disagree are an error.
TEST(ChooseConsole, NoneUnlessAsked) {
  bridge::LaunchOptions plain, tty, dir, both;
  tty.console = "tty";
  dir.console_dir = "/run/bbs";
  both.console = "tty";
  both.console_dir = "/run/bbs";
  EXPECT_EQ(bridge::ChooseConsole(plain, 3, nullptr), "none");
  EXPECT_EQ(bridge::ChooseConsole(plain, 3, ""), "none");
  EXPECT_EQ(bridge::ChooseConsole(plain, 3, "tty"), "tty");  // the environment asked
  EXPECT_EQ(bridge::ChooseConsole(tty, 3, "none"), "tty");
  EXPECT_EQ(bridge::ChooseConsole(dir, 3, "tty"), "listen:/run/bbs/node3.sock");
  EXPECT_THROW(bridge::ChooseConsole(both, 3, nullptr), bridge::SetupError);
}

// The variable's name decides how its value is read. Only relative paths are anchored, among them
// those after script:, pty:, listen: and out=; addresses, descriptors, commands and DOS paths stay
// as given.
TEST(AnchorRelativePaths, TheSysopsPathsStartWhereTheLauncherStarted) {
  struct Case {
    const char* name;
    const char* given;
    const char* expected;
  } cases[] = {
      {"VANTOREL_KEYS", "keys.txt", "/bbs/keys.txt"},
      {"VANTOREL_TRACE", "logs/trace.txt", "/bbs/logs/trace.txt"},
      {"VANTOREL_SCREEN", "/var/log/screen.txt", "/var/log/screen.txt"},
      {"VANTOREL_DRIVE_D", "captures", "/bbs/captures"},
      {"VANTOREL_CONSOLE", "listen:run/node1.sock", "listen:/bbs/run/node1.sock"},
      {"VANTOREL_CONSOLE", "tty", "tty"},
      {"VANTOREL_COM1", "script:caller.txt,out=sent.bin,pace", "script:/bbs/caller.txt,out=/bbs/sent.bin,pace"},
      {"VANTOREL_COM2", "pty:com2,telnet", "pty:/bbs/com2,telnet"},
      {"VANTOREL_COM1", "tcp:127.0.0.1:2323,telnet,out=/tmp/x.bin", "tcp:127.0.0.1:2323,telnet,out=/tmp/x.bin"},
      {"VANTOREL_COM1", "fd:3,telnet=passive,detect", "fd:3,telnet=passive,detect"},
      {"VANTOREL_ON_PAGE", "notify-send x", "notify-send x"},
      {"SYSTEM", "C:\\BBS\\", "C:\\BBS\\"},
  };
  for (const Case& c : cases) {
    std::map<std::string, std::string> env{{c.name, c.given}};
    bridge::AnchorRelativePaths(&env, "/bbs");
    EXPECT_EQ(env[c.name], c.expected) << c.name << "=" << c.given;
  }
}

TEST(LockConsoleTerminal, OneDoorATerminal) {
  int master = -1, slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  const std::string path = ttyname(slave);
  // These values name no terminal, so there is nothing to lock and -1 is not a failure.
  EXPECT_EQ(bridge::LockConsoleTerminal("none"), -1);
  EXPECT_EQ(bridge::LockConsoleTerminal("listen:/x.sock"), -1);
  const int first = bridge::LockConsoleTerminal(path);
  ASSERT_GE(first, 0);
  // The second try comes from the same process, so a lock owned by the process, such as fcntl's,
  // would let it through.
  EXPECT_THROW(bridge::LockConsoleTerminal(path), bridge::SetupError);
  // The caller owns the descriptor, and closing it is what gives the terminal up.
  close(first);
  const int again = bridge::LockConsoleTerminal(path);
  EXPECT_GE(again, 0);
  close(again);
  EXPECT_THROW(bridge::LockConsoleTerminal("/dev/null"), bridge::SetupError);  // no terminal
  close(slave);
  close(master);
}

}  // namespace
