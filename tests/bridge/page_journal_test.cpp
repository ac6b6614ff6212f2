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

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>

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
  // The error is the one the system gave, not a guess from the short write.
  {
    const testsupport::FileSizeLimit full_disk(30);
    try {
      bridge::LogPage(log, page);
      ADD_FAILURE() << "the line went in past the limit";
    } catch (const bridge::SetupError& e) {
      EXPECT_EQ(std::string(e.what()), log + ": cannot add to the page log: " + std::strerror(EFBIG));
    }
  }
  EXPECT_EQ(Read(log), "old line\n");
  bridge::LogPage(log, page);
  EXPECT_EQ(Read(log), "old line\n" + bridge::PageLogLine(page));
}

void DoorWrites(const bridge::PageJournal& j, const std::string& lines) {
  ASSERT_EQ(write(j.DoorFd(), lines.data(), lines.size()), static_cast<ssize_t>(lines.size()));
}

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// A log that cannot take a line (a file size limit just past it stands for a
// full disk; the journal stays well under it): the page is on standard error
// once and stays in the journal; the journal outlives the door and the next
// start, until a start can log every page, each once and in order.
TEST_F(JournalTest, APageTheLogCannotTakeStaysInTheJournalUntilItCan) {
  const std::string journal = dir_ + "/page-report", log = dir_ + "/pages.log";
  const std::string old(2000, 'x');
  Write(log, old + "\n");
  std::optional<testsupport::FileSizeLimit> full_disk;
  full_disk.emplace(2010);
  ASSERT_TRUE(full_disk->Holds());
  testing::internal::CaptureStderr();
  {
    bridge::PageJournal j(journal, log, 2);
    DoorWrites(j, "start 2026-01-01 12:00:00 4A 41\nend answered\n");
    j.LogEnded();
    j.LogEnded();  // tried again, not told again
    DoorWrites(j, "start 2026-01-01 12:01:00 4A 42\nend unanswered\nstart 2026-01-01 12:02:00 4A 43\n");
    j.LogEnded();
    DoorWrites(j, "end li");  // the door was killed while writing this
    j.LogRest(128 + SIGTERM);
  }
  std::string err = testing::internal::GetCapturedStderr();
  const std::string cannot = log + ": cannot add to the page log: " + std::strerror(EFBIG) +
                             "; kept in the page journal for a later try; the page: ";
  EXPECT_EQ(Count(err, "the page: "), 3u) << err;
  EXPECT_EQ(Count(err, cannot + "2026-01-01 12:00:00 node 2 J\\x09answered\\x09A\n"), 1u) << err;
  EXPECT_EQ(Count(err, "the page: 2026-01-01 12:01:00 node 2 J\\x09unanswered\\x09B\n"), 1u) << err;
  EXPECT_EQ(Count(err, "the page: 2026-01-01 12:02:00 node 2 J\\x09signal SIGTERM\\x09C\n"), 1u) << err;
  EXPECT_EQ(Read(log), old + "\n");
  // Whole lines, the killed door's page ended as this run saw it end.
  EXPECT_EQ(Read(journal),
            "logged 00000000000000000028\n"
            "start 2026-01-01 12:00:00 4A 41\nend answered\n"
            "start 2026-01-01 12:01:00 4A 42\nend unanswered\n"
            "start 2026-01-01 12:02:00 4A 43\nend signal 15\n");
  // A start while the disk is still full logs nothing and keeps it all, the
  // new door's pages after the old ones.
  testing::internal::CaptureStderr();
  {
    bridge::PageJournal j(journal, log, 2);
    DoorWrites(j, "start 2026-01-01 13:00:00 4A 44\n");
    j.LogRest(0);
  }
  err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(Count(err, "the page: "), 4u) << err;
  EXPECT_EQ(Count(err, cannot + "2026-01-01 12:00:00 node 2 J\\x09answered\\x09A\n"), 1u) << err;
  EXPECT_EQ(Read(log), old + "\n");
  ASSERT_TRUE(std::filesystem::exists(journal));
  // Room made: the next start logs every page once, in order, and starts
  // the journal afresh; it goes at the end of that run.
  full_disk.reset();
  testing::internal::CaptureStderr();
  {
    bridge::PageJournal j(journal, log, 2);
    EXPECT_EQ(Read(journal), "logged 00000000000000000028\n");
    j.LogRest(0);
  }
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(Read(log), old +
                           "\n2026-01-01 12:00:00 node 2 J\tanswered\tA\n"
                           "2026-01-01 12:01:00 node 2 J\tunanswered\tB\n"
                           "2026-01-01 12:02:00 node 2 J\tsignal SIGTERM\tC\n"
                           "2026-01-01 13:00:00 node 2 J\texit 0\tD\n");
  EXPECT_FALSE(std::filesystem::exists(journal));
}

// Room made while the door runs: the next page's end brings the kept page
// into the log, before it.
TEST_F(JournalTest, AKeptPageGoesInAtTheNextEndOnceThereIsRoom) {
  const std::string journal = dir_ + "/page-report", log = dir_ + "/pages.log";
  const std::string old(2000, 'x');
  Write(log, old + "\n");
  std::optional<testsupport::FileSizeLimit> full_disk;
  full_disk.emplace(2010);
  ASSERT_TRUE(full_disk->Holds());
  bridge::PageJournal j(journal, log, 1);
  testing::internal::CaptureStderr();
  DoorWrites(j, "start 2026-01-01 12:00:00 4A 41\nend answered\n");
  j.LogEnded();
  EXPECT_EQ(Count(testing::internal::GetCapturedStderr(), "the page: "), 1u);
  full_disk.reset();
  DoorWrites(j, "start 2026-01-01 12:01:00 4A 42\nend hangup\n");
  j.LogEnded();
  EXPECT_EQ(Read(log), old +
                           "\n2026-01-01 12:00:00 node 1 J\tanswered\tA\n"
                           "2026-01-01 12:01:00 node 1 J\thangup\tB\n");
  j.LogRest(0);
  EXPECT_FALSE(std::filesystem::exists(journal));
}

}  // namespace
