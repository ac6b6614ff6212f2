// The sample BBS that scripts/make-sample-bbs makes: its two records, and a
// page made on it by the real program.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/support/e2e_support.h"

namespace {

using e2e::Node;

// The source tree: VANTOREL_SOURCE when set, else the tree this file is in.
std::string Script() {
  const char* src = std::getenv("VANTOREL_SOURCE");
  // A variable that is set but empty counts as unset. The three parent_path steps lead from the
  // test's own path past e2e and tests to the root of the tree.
  std::string root = src && *src ? std::string(src)
                                 : std::filesystem::path(__FILE__).parent_path().parent_path()
                                       .parent_path().string();
  return root + "/scripts/make-sample-bbs";
}

// Returns the raw status of std::system, so 0 means that the script ran and succeeded. The options
// reach the shell as written: callers must quote values that hold blanks or shell characters
// themselves.
int MakeSample(const Node& node, const std::string& options) {
  std::string cmd = Script() + " '" + node.Dir() + "' " + options + " >/dev/null 2>&1";
  return std::system(cmd.c_str());
}

// Reads a length-prefixed string: the byte at the offset is the length, the text follows it. The
// cast keeps a length above 127 from turning negative where char is signed.
std::string TextAt(const std::string& image, size_t offset) {
  return image.substr(offset + 1, static_cast<unsigned char>(image[offset]));
}

TEST(SampleBbs, DefaultsAreALocalSessionWithTheSysopAvailable) {
  Node node;
  // Turned off so that the node's own records do not take the place of those the script makes.
  node.write_config = node.write_door = false;
  ASSERT_EQ(MakeSample(node, ""), 0);
  const std::string cfg = node.ReadFile("BBS/CONFIG.1");
  const std::string rec = node.DoorFile();
  ASSERT_EQ(cfg.size(), e2e::kConfigRecordSize);
  ASSERT_EQ(rec.size(), e2e::kDoorRecordSize);
  EXPECT_EQ(TextAt(cfg, e2e::config::DoorDirectory), "C:\\BBS\\PAGER\\");
  EXPECT_EQ(cfg[e2e::config::PagerTones], 1);
  EXPECT_EQ(cfg[e2e::config::FossilSendFlag], 1);
  EXPECT_EQ(TextAt(rec, e2e::door::UserName), "Demo Caller");
  EXPECT_EQ(TextAt(rec, e2e::door::Graphics), "ANS");
  e2e::RecordImage r(0);
  r.bytes = rec;
  EXPECT_EQ(r.I32(e2e::door::SecondsLeft), 3600);
  EXPECT_EQ(rec[e2e::door::ChatAvailable], 1);
  EXPECT_EQ(rec[e2e::door::StatusBarOn], 1);
  EXPECT_EQ(rec[e2e::door::LocalSession], 1);

  // The q comes one second into the paging and stops it; it is left waiting, and the prompt then
  // reads it as the answer.
  node.keys = "help<Enter><wait:1>q<Enter>";
  e2e::Outcome o = node.Run("vantorel-fossil");
  EXPECT_EQ(o.exit_code, 0) << o.err;
  e2e::Screen s = node.ScreenDump();
  ASSERT_TRUE(s.valid);
  EXPECT_EQ(s.At(1, 1, 11), "Demo Caller");
  EXPECT_EQ(s.At(6, 14, 5), "help ");
  EXPECT_EQ(s.At(10, 40, 34), "PAGiNG SYSOP HAS BEEN ABORTED ... ");
}

TEST(SampleBbs, OptionsReachTheRecords) {
  Node node(3);
  node.write_config = node.write_door = false;
  // The program gets the same node number as the script gets with --node.
  node.args = {"3"};
  ASSERT_EQ(MakeSample(node, "--node 3 --user 'Pat Sample' --seconds-left 1800 --graphics ASC "
                             "--chat-available off --pager-tones off --macro '2=@X0Ehi' "
                             "--records 2"),
            0);
  const std::string cfg = node.ReadFile("BBS/CONFIG.3");
  const std::string rec = node.DoorFile();
  ASSERT_EQ(cfg.size(), e2e::kConfigRecordSize);
  ASSERT_EQ(rec.size(), 2 * e2e::kDoorRecordSize);
  EXPECT_EQ(cfg[e2e::config::PagerTones], 0);
  // Macro slots lie 66 bytes apart, so macro 2 starts 66 bytes after macro 1.
  EXPECT_EQ(TextAt(cfg, e2e::config::SysopMacros + 66), "@X0Ehi");
  EXPECT_EQ(rec[e2e::door::ChatAvailable], 0);

  e2e::Outcome o = node.Run("vantorel-uart");
  EXPECT_EQ(o.exit_code, 0) << o.err;
  e2e::Screen s = node.ScreenDump();
  ASSERT_TRUE(s.valid);
  EXPECT_EQ(s.At(1, 1, 11), "Pat Sample ");
  // 1800 seconds show as 30 minutes. Below, the a is small because the session is ASC, the c
  // because chat is off.
  EXPECT_EQ(s.At(1, 43, 8), "Left: 30");
  EXPECT_EQ(s.At(1, 61, 14), "Flags:[ascqf-]");
  EXPECT_EQ(s.At(10, 40, 34), "SYSOP iS UNAVAiLABLE FOR CHAT ... ");
}

TEST(SampleBbs, BadOptionsAreRefused) {
  Node node;
  EXPECT_NE(MakeSample(node, "--chat-available maybe"), 0);
  EXPECT_NE(MakeSample(node, "--node 300"), 0);
  EXPECT_NE(MakeSample(node, "--no-such-option 1"), 0);
}

}  // namespace
