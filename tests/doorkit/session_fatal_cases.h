// Start-up failures that end the door with the kit banner, a rule and the
// message on the local screen, exit code 0 and nothing on the line. Shared
// by the two builds' tests; the including file defines kBannerWords, the
// first words of its build's banner.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/door_fixture.h"
#include "tests/support/test_pc.h"

namespace fatal_cases {

// Checks that a start-up which cannot go on ends the program with its message on the local screen.
// Cases() holds the table, and gtest runs StartupFailure once for each entry: it builds a PC with
// the entry's arguments and environment, writes the node configuration if the entry asks for one,
// runs the start-up and compares the screen from row 1 down with BannerLine() and the expected
// rows, padded by ScreenRow(). BannerLine() is an ordinary inline function that reads
// kBannerWords, so that constant has to be declared before this header is included.
enum class Files { None, ConfigOnly };

struct FatalCase {
  const char* title;
  std::vector<std::string> args;
  std::vector<std::string> environment;
  // ConfigOnly lets the run get past the configuration, so that the door file is what it misses.
  Files files;
  const char* door_directory;  // as stored in CONFIG.7
  std::vector<std::string> message_rows;
};

// The text may have at most 80 characters: the blank count is unsigned, so a longer text would
// make it wrap to a huge number instead of going negative.
inline std::string ScreenRow(const std::string& text) {
  return text + std::string(80 - text.size(), ' ');
}

inline std::string BannerLine() {
  return std::string(kBannerWords) + " by the Vantorel developers.";
}

inline const std::vector<FatalCase>& Cases() {
  static const std::vector<FatalCase> cases = {
      {"NoArgument",
       {},
       {"SYSTEM=C:\\BBS\\"},
       Files::None,
       "",
       {"Usage  : DOORNAME <Node Number>"}},
      {"NodeZero", {"0"}, {"SYSTEM=C:\\BBS\\"}, Files::None, "", {"\xFE Invalid Node Number!"}},
      {"Node256", {"256"}, {"SYSTEM=C:\\BBS\\"}, Files::None, "", {"\xFE Invalid Node Number!"}},
      {"NodeAbc", {"abc"}, {"SYSTEM=C:\\BBS\\"}, Files::None, "", {"\xFE Invalid Node Number!"}},
      {"NodeNegative",
       {"-1"},
       {"SYSTEM=C:\\BBS\\"},
       Files::None,
       "",
       {"\xFE Invalid Node Number!"}},
      {"NodeEmpty", {""}, {"SYSTEM=C:\\BBS\\"}, Files::None, "", {"\xFE Invalid Node Number!"}},
      {"NodeTrailingBlank",
       {"7 "},
       {"SYSTEM=C:\\BBS\\"},
       Files::None,
       "",
       {"\xFE Invalid Node Number!"}},
      {"SystemUnset",
       {"7"},
       {},
       Files::None,
       "",
       {"\xFE You Must have enviroment SYSTEM set to point to your bbs path!",
        "\xFE Example: SET SYSTEM=C:\\BBS\\"}},
      {"SystemEmpty",
       {"7"},
       {"SYSTEM="},
       Files::None,
       "",
       {"\xFE You Must have enviroment SYSTEM set to point to your bbs path!",
        "\xFE Example: SET SYSTEM=C:\\BBS\\"}},
      {"ConfigMissing",
       {"7"},
       {"SYSTEM=C:\\BBS"},
       Files::None,
       "",
       {"\xFE File Not Found: C:\\BBS\\CONFIG.7"}},
      {"ConfigMissingSlash",
       {"7"},
       {"SYSTEM=C:\\BBS\\"},
       Files::None,
       "",
       {"\xFE File Not Found: C:\\BBS\\CONFIG.7"}},
      {"ConfigMissingLowerCase",
       {"07"},
       {"SYSTEM=c:\\bbs"},
       Files::None,
       "",
       {"\xFE File Not Found: C:\\BBS\\CONFIG.7"}},
      {"DoorFileMissing",
       {"7"},
       {"SYSTEM=C:\\BBS"},
       Files::ConfigOnly,
       "C:\\BBS\\DOOR",
       {"\xFE File Not Found: C:\\BBS\\DOOR\\KVDOOR.7"}},
      {"DoorFileMissingLowerCase",
       {"7"},
       {"SYSTEM=C:\\BBS"},
       Files::ConfigOnly,
       "c:\\bbs\\door\\",
       {"\xFE File Not Found: C:\\BBS\\DOOR\\KVDOOR.7"}},
  };
  return cases;
}

class StartupFailure : public ::testing::TestWithParam<FatalCase> {};

TEST_P(StartupFailure, ShowsBannerRuleAndMessageOnlyLocally) {
  const FatalCase& c = GetParam();
  testpc::Options options = doorfix::DoorOptions();
  options.args = c.args;
  options.environment = c.environment;
  options.cursor_col = 30;  // the BBS left text and the cursor somewhere
  options.cursor_row = 12;
  testpc::TestPc t(options);
  if (c.files == Files::ConfigOnly)
    doorfix::WriteConfig(t, doorfix::MakeNodeConfig(c.door_directory));

  EXPECT_EQ(t.Run([] { doorfix::StartDoor(); }), 0);

  const std::string banner = BannerLine();
  EXPECT_EQ(t.Row(1), ScreenRow(banner));
  // The rule is as long as the banner: 33 characters of kBannerWords in the FOSSIL build and 28 of
  // the fixed ending give 61 dashes, then 19 blanks.
  EXPECT_EQ(t.Row(2), ScreenRow(std::string(banner.size(), '-')));
  for (size_t i = 0; i < c.message_rows.size(); ++i) {
    EXPECT_EQ(t.Row(3 + static_cast<int>(i)), ScreenRow(c.message_rows[i]));
  }
  // The row after the last message must be blank, so that an extra message fails the test: row 4
  // after one message, row 5 after two.
  EXPECT_EQ(t.Row(3 + static_cast<int>(c.message_rows.size())), ScreenRow(""));
  EXPECT_EQ(t.Com(1).Sent(), "");
  // Nothing was written back for the BBS.
  EXPECT_FALSE(t.Exists("BBS/DOOR/KVDOOR.7"));
}

INSTANTIATE_TEST_SUITE_P(Table, StartupFailure, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<FatalCase>& info) {
                           // gtest builds the test name from this, so titles have to be unique and
                           // made of letters and digits.
                           return std::string(info.param.title);
                         });

}  // namespace fatal_cases
