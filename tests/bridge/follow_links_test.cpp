// The parts of a path and the chain of symbolic links to a file, as the
// door's host file system and the records tool both follow them to replace
// the file beside itself.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "bridge/record_file.h"
#include "bridge/setup_error.h"
#include "platform/host/path_names.h"
#include "tests/support/temp_dir.h"

namespace {

TEST(PathNames, DirectoryNameAndANameBeside) {
  struct Case {
    const char* path;
    const char* directory;
    const char* name;
    const char* beside;  // "x" in its directory
  } cases[] = {
      {"KVDOOR.1", ".", "KVDOOR.1", "x"},
      {"/KVDOOR.1", "/", "KVDOOR.1", "/x"},
      {"/bbs/node1/KVDOOR.1", "/bbs/node1", "KVDOOR.1", "/bbs/node1/x"},
      {"node1/KVDOOR.1", "node1", "KVDOOR.1", "node1/x"},
      {"node1/", "node1", "", "node1/x"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(host::DirectoryOf(c.path), c.directory) << c.path;
    EXPECT_EQ(host::NameOf(c.path), c.name) << c.path;
    EXPECT_EQ(host::Beside(c.path, "x"), c.beside) << c.path;
  }
}

TEST(FollowLinks, AChainLeadsToItsFileRelativeTargetsFromTheLinksDirectory) {
  testsupport::TempDir t("vantorel-links");
  const std::string d = t.path;
  ASSERT_EQ(mkdir((d + "/sub").c_str(), 0700), 0);
  ASSERT_EQ(symlink("sub/middle", (d + "/first").c_str()), 0);
  ASSERT_EQ(symlink((d + "/sub/last").c_str(), (d + "/sub/middle").c_str()), 0);
  ASSERT_EQ(symlink("../KVDOOR.1", (d + "/sub/last").c_str()), 0);
  bool too_many = true;
  EXPECT_EQ(host::FollowSymbolicLinks(d + "/first", &too_many), d + "/sub/../KVDOOR.1");
  EXPECT_FALSE(too_many);
  EXPECT_EQ(bridge::FollowLinks(d + "/first"), d + "/sub/../KVDOOR.1");
  // Not a link, or nothing there: the name itself.
  EXPECT_EQ(host::FollowSymbolicLinks(d + "/absent", &too_many), d + "/absent");
  EXPECT_FALSE(too_many);
  EXPECT_EQ(bridge::FollowLinks(d), d);
}

// A loop: the door's file system goes on with the last name reached (the
// rename then fails); the records tool refuses the name.
TEST(FollowLinks, ALoopIsTooManyLevels) {
  testsupport::TempDir t("vantorel-links");
  const std::string d = t.path;
  ASSERT_EQ(symlink("b", (d + "/a").c_str()), 0);
  ASSERT_EQ(symlink("a", (d + "/b").c_str()), 0);
  bool too_many = false;
  EXPECT_EQ(host::FollowSymbolicLinks(d + "/a", &too_many), d + "/a");  // an even number of hops
  EXPECT_TRUE(too_many);
  try {
    bridge::FollowLinks(d + "/a");
    ADD_FAILURE() << "a loop was followed";
  } catch (const bridge::SetupError& e) {
    EXPECT_EQ(std::string(e.what()), d + "/a: too many levels of symbolic links");
  }
}

}  // namespace
