// The page report the door's host side writes for the launcher: a start
// line as the paging steps start, an end line saying how the page ended.
#include "platform/host/page_report.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

#include "platform/pc/keyboard.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/test_pc.h"

namespace {

// Feeds a page report a series of activity changes and compares the whole text it leaves in a
// file. The fixture gives each test its own temporary file and hands the report a descriptor on
// it, while the clock here answers with one fixed date, so the start line is the same in each run.
// A test reports Paging to open a page, then Idle or Ended to close it, and reads the file back by
// path.
class FixedClock : public pc::HostClock {
 public:
  uint64_t Now() override { return 0; }
  void Idle(uint64_t) override {}
  pc::CivilTime LocalTimeAt(uint64_t) override {
    pc::CivilTime t;
    t.year = 2026, t.month = 3, t.day = 4, t.hour = 5, t.minute = 6, t.second = 7;
    return t;
  }
};

class PageReportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/vantorel-page-report.XXXXXX";
    fd_ = mkstemp(name);
    ASSERT_GE(fd_, 0);
    path_ = name;
    close(fd_);
    // Append mode matters to the loops that empty the file with ftruncate between cases: each
    // write then lands at the current end. With a plain descriptor the old offset would stay, and
    // the next line would follow a run of zero bytes.
    fd_ = open(path_.c_str(), O_WRONLY | O_APPEND);
  }
  void TearDown() override {
    close(fd_);
    unlink(path_.c_str());
  }
  std::string Written() const {
    std::ifstream in(path_, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // Only a Paging activity carries the reason. Its last byte is a control character, which shows
  // up as 01 in the expected start line.
  static pc::Activity Act(pc::ActivityKind kind, int64_t left = 600) {
    pc::Activity a;
    a.kind = kind;
    a.caller = "JDoe";
    a.reason = kind == pc::ActivityKind::Paging ? "Need\x01" : "";
    a.seconds_left = left;
    return a;
  }

  FixedClock clock_;
  int fd_ = -1;
  std::string path_;
};

// The caller and the reason are in hex: JDoe is 4A 44 6F 65, and the reason's five bytes end in
// 01.
const char kStart[] = "start 2026-03-04 05:06:07 4A446F65 4E65656401\n";

TEST(PageReportHex, BytesAsTwoDigitsAndNoneAsADash) {
  EXPECT_EQ(host::HexOf(""), "-");
  // The length is given because the literal begins with a zero byte, at which a plain C string
  // would end.
  EXPECT_EQ(host::HexOf(std::string("\x00\xff\x1b", 3)), "00FF1B");
}

struct EndCase {
  const char* name;
  const char* keys;  // waiting at the paging loop's last look
  bool caller_gone;
  int64_t seconds_left;
  const char* end;
};

TEST_F(PageReportTest, EachWayAPageEnds) {
  const EndCase cases[] = {
      {"a local key stopped the steps", "x", false, 600, "end answered\n"},
      {"the steps ran out", "", false, 600, "end unanswered\n"},
      {"the caller hung up meanwhile", "x", true, 600, "end hangup\n"},
      {"the caller's time ran out meanwhile", "", false, 0, "end limit\n"},
  };
  for (const EndCase& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(ftruncate(fd_, 0), 0);
    testpc::Options options;
    options.keys_script = c.keys;
    testpc::TestPc pc(options);
    host::PageReport report(fd_, &clock_, [&c] { return c.caller_gone; });
    report.ActivityReported(Act(pc::ActivityKind::WaitingForReason));
    report.ActivityReported(Act(pc::ActivityKind::Paging));
    EXPECT_EQ(Written(), kStart);
    // Stands for the paging loop's last look at the keyboard. The result is dropped here, yet the
    // first two cases differ only in the waiting key.
    pc::KeyPressed();
    report.ActivityReported(Act(pc::ActivityKind::Idle, c.seconds_left));
    // The page is already over, so neither this nor the end of the program may add a second end
    // line.
    report.ActivityReported(Act(pc::ActivityKind::InChat));
    report.Ended(0);
    EXPECT_EQ(Written(), std::string(kStart) + c.end);
  }
}

TEST_F(PageReportTest, AnEndWhilePagingEndsThePage) {
  // 143 is 128 + 15 and is reported as signal 15; 101 is below 128 and stays an exit code.
  const std::pair<int, const char*> cases[] = {{143, "end signal 15\n"}, {101, "end exit 101\n"}};
  for (const auto& [code, end] : cases) {
    ASSERT_EQ(ftruncate(fd_, 0), 0);
    testpc::TestPc pc;
    host::PageReport report(fd_, &clock_, [] { return false; });
    report.ActivityReported(Act(pc::ActivityKind::Paging));
    report.Ended(code);
    EXPECT_EQ(Written(), std::string(kStart) + end);
  }
}

TEST_F(PageReportTest, NoLineWithoutAPage) {
  testpc::TestPc pc;
  host::PageReport report(fd_, &clock_, [] { return false; });
  report.ActivityReported(Act(pc::ActivityKind::WaitingForReason));
  report.ActivityReported(Act(pc::ActivityKind::Idle));
  report.Ended(129);
  EXPECT_EQ(Written(), "");
}

// A write cut short (here by a file size limit) is cut back: the reader
// never finds half a line.
TEST_F(PageReportTest, ALineCutShortIsCutBack) {
  // The start line is 46 bytes long. With 5 bytes already in the file and a limit of 20, only 15
  // of them fit, so the file must go back to these 5.
  ASSERT_EQ(write(fd_, "12345", 5), 5);
  {
    const testsupport::FileSizeLimit full_disk(20);
    ASSERT_TRUE(full_disk.Holds());
    host::PageReport report(fd_, &clock_, [] { return false; });
    report.ActivityReported(Act(pc::ActivityKind::Paging));
  }
  EXPECT_EQ(Written(), "12345");
}

}  // namespace
