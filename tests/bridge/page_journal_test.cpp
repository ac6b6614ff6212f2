// The page log's lines and the page journal between the door and the
// launcher: pages read from what the door reported, logged as they end,
// whole or not at all, and what an earlier run left logged at the next.
#include "bridge/page_journal.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "bridge/page_log.h"
#include "bridge/setup_error.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/temp_dir.h"

namespace {

std::string Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void Write(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

class JournalTest : public ::testing::Test {
 protected:
  testsupport::TempDir temp_{"vantorel-journal"};
  const std::string dir_ = temp_.path;
};

TEST(PageLogLine, TimeNodeCallerThenHowAndReasonAfterTabs) {
  bridge::LoggedPage page{"2026-01-01 12:00:05", 3, "J\x84rg\tX\x1b]0", "Help\r\nnow", "answered"};
  EXPECT_EQ(bridge::PageLogLine(page), "2026-01-01 12:00:05 node 3 J\xc3\xa4rg?X?]0\tanswered\tHelp??now\n");
}

TEST(JournalPages, StartsAndEndsInOrderUnfinishedLinesLeftOut) {
  const std::string text =
      "logged 00000000000000000028\n"
      "start 2026-01-01 12:00:00 4A - \n"  // a reason of none
      "end answered\n"
      "start 2026-01-01 12:01:00 4A4B 41\n"
      "garbage\n"
      "end signal 15\n"
      "start 2026-01-01 12:02:00 4A 42\n"
      "end unans";  // the door is still writing it
  auto pages = bridge::ReadJournalPages(text, 28);
  ASSERT_EQ(pages.size(), 3u);
  EXPECT_EQ(pages[0].started, "2026-01-01 12:00:00");
  EXPECT_EQ(pages[0].caller, "J");
  EXPECT_EQ(pages[0].reason, "");
  EXPECT_EQ(pages[0].how.value_or("?"), "answered");
  EXPECT_EQ(pages[1].caller, "JK");
  EXPECT_EQ(pages[1].how.value_or("?"), "signal 15");
  EXPECT_FALSE(pages[2].how.has_value());
  EXPECT_EQ(pages[1].end_offset, text.find("start 2026-01-01 12:02"));
  // From a later offset only the later pages.
  EXPECT_EQ(bridge::ReadJournalPages(text, pages[1].end_offset).size(), 1u);
}

TEST(JournalPages, TheLogsWordsForAnEnd) {
  EXPECT_EQ(bridge::HowPageEnded("signal 15"), "signal SIGTERM");
  EXPECT_EQ(bridge::HowPageEnded("signal 1"), "signal SIGHUP");
  EXPECT_EQ(bridge::HowPageEnded("unanswered"), "unanswered");
  EXPECT_EQ(bridge::HowPageEnded("exit 101"), "exit 101");
  EXPECT_EQ(bridge::HowUnendedPageEnded(137), "signal SIGKILL");
  EXPECT_EQ(bridge::HowUnendedPageEnded(0), "exit 0");
}

TEST_F(JournalTest, LogsEachPageOnceAsItEndsAndTheRestAfterTheDoor) {
  const std::string journal = dir_ + "/page-report", log = dir_ + "/pages.log";
  {
    bridge::PageJournal j(journal, log, 2);
    const std::string start = "start 2026-01-01 12:00:00 4A 41\n";
    ASSERT_EQ(write(j.DoorFd(), start.data(), start.size()), static_cast<ssize_t>(start.size()));
    j.LogEnded();
    EXPECT_FALSE(std::filesystem::exists(log));  // not ended yet
    ASSERT_EQ(write(j.DoorFd(), "end unanswered\n", 15), 15);
    j.LogEnded();
    j.LogEnded();
    EXPECT_EQ(Read(log), "2026-01-01 12:00:00 node 2 J\tunanswered\tA\n");
    const std::string again = "start 2026-01-01 12:00:30 4A 42\n";
    ASSERT_EQ(write(j.DoorFd(), again.data(), again.size()), static_cast<ssize_t>(again.size()));
    j.LogRest(128 + SIGKILL);
  }
  EXPECT_EQ(Read(log),
            "2026-01-01 12:00:00 node 2 J\tunanswered\tA\n"
            "2026-01-01 12:00:30 node 2 J\tsignal SIGKILL\tB\n");
  EXPECT_FALSE(std::filesystem::exists(journal));
}

TEST_F(JournalTest, TheNextRunLogsWhatAKilledLauncherLeft) {
  const std::string journal = dir_ + "/page-report", log = dir_ + "/pages.log";
  const std::string first = "start 2026-01-01 12:00:00 4A 41\nend answered\n";
  char header[40];
  std::snprintf(header, sizeof header, "logged %020zu\n", 28 + first.size());  // the first was logged
  Write(journal, header + first +
                     "start 2026-01-01 12:01:00 4A 42\nend signal 1\nstart 2026-01-01 12:02:00 4A 43\n");
  Write(log, "old\n");
  {
    bridge::PageJournal j(journal, log, 1);
    EXPECT_EQ(Read(journal), "logged 00000000000000000028\n");
  }
  EXPECT_EQ(Read(log),
            "old\n2026-01-01 12:01:00 node 1 J\tsignal SIGHUP\tB\n"
            "2026-01-01 12:02:00 node 1 J\tunknown\tC\n");
}

TEST_F(JournalTest, APageLogThatIsNoRegularFileIsRefused) {
  const std::string log = dir_ + "/pages.log";
  EXPECT_NO_THROW(bridge::CheckPageLog(log));  // absent is fine
  ASSERT_EQ(mkfifo(log.c_str(), 0600), 0);
  EXPECT_THROW(bridge::CheckPageLog(log), bridge::SetupError);
  bridge::LoggedPage page{"2026-01-01 12:00:00", 1, "J", "A", "answered"};
  EXPECT_THROW(bridge::LogPage(log, page), bridge::SetupError);  // and never blocks
  unlink(log.c_str());
  ASSERT_EQ(symlink((dir_ + "/elsewhere").c_str(), log.c_str()), 0);
  EXPECT_THROW(bridge::LogPage(log, page), bridge::SetupError);
  EXPECT_FALSE(std::filesystem::exists(dir_ + "/elsewhere"));
}

// A line that does not fit (a file size limit stands for a full disk) is
// not written at all; the next one that fits follows the old lines.
TEST_F(JournalTest, ALogLineIsWrittenWholeOrNotAtAll) {
  const std::string log = dir_ + "/pages.log";
  Write(log, "old line\n");
  bridge::LoggedPage page{"2026-01-01 12:00:00", 1, "J", "A", "answered"};
  bool refused = false;
  {
    const testsupport::FileSizeLimit full_disk(30);
    ASSERT_TRUE(full_disk.Holds());
    try {
      bridge::LogPage(log, page);
    } catch (const bridge::SetupError&) {
      refused = true;
    }
  }
  EXPECT_TRUE(refused);
  EXPECT_EQ(Read(log), "old line\n");
  bridge::LogPage(log, page);
  EXPECT_EQ(Read(log), "old line\n" + bridge::PageLogLine(page));
}

}  // namespace
