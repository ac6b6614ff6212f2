/*
 * Carries the pages a door reports in its node's journal over to the page log, in order. The
 * journal starts with a header saying up to which byte the log has its pages; the constructor logs
 * what an earlier run left, then opens a separate append descriptor for the door. LogEnded takes
 * the pages that have ended so far, and LogRest takes the remainder once the door's exit code is
 * known. Both read from the logged_ mark and go through Log, which moves it forward page by page.
 * When the log cannot be written, the journal is kept for the next start.
 */
#include "bridge/page_journal.h"

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sstream>

#include "bridge/cp437_text.h"
#include "bridge/setup_error.h"
#include "platform/host/page_report.h"
#include "platform/host/terminal_line.h"

namespace bridge {
namespace {

constexpr char kLoggedWord[] = "logged ";
constexpr size_t kDigits = 20;
// 7 characters, 20 digits and a newline: 28 bytes. The fixed width lets MarkLogged overwrite the
// header in place without touching the pages behind it.
constexpr size_t kHeaderSize = sizeof kLoggedWord - 1 + kDigits + 1;

std::string Header(size_t offset) {
  char text[kHeaderSize + 1];
  std::snprintf(text, sizeof text, "%s%020zu\n", kLoggedWord, offset);
  return text;
}

// Returns 0 for a journal without a readable header, so reading starts at its first byte. A mark
// inside the header is raised to 28, where the first page can begin.
size_t LoggedOffset(const std::string& text) {
  if (text.size() < kHeaderSize || text.compare(0, sizeof kLoggedWord - 1, kLoggedWord) != 0)
    return 0;
  size_t offset = 0;
  for (size_t i = sizeof kLoggedWord - 1; i < kHeaderSize - 1; ++i) {
    if (text[i] < '0' || text[i] > '9') return 0;
    offset = offset * 10 + static_cast<size_t>(text[i] - '0');
  }
  return offset < kHeaderSize ? kHeaderSize : offset;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool FromHex(const std::string& hex, std::string* bytes) {
  bytes->clear();
  // "-" stands for an empty text: an empty field would vanish between the blanks that ParseStart
  // splits on. Otherwise "4A6F" gives "Jo"; lower-case digits and odd lengths are refused.
  if (hex == "-") return true;
  if (hex.empty() || hex.size() % 2 != 0) return false;
  for (size_t i = 0; i < hex.size(); i += 2) {
    int high = HexDigit(hex[i]), low = HexDigit(hex[i + 1]);
    if (high < 0 || low < 0) return false;
    bytes->push_back(static_cast<char>(high * 16 + low));
  }
  return true;
}

bool ParseStart(const std::string& line, JournalPage* page) {
  std::istringstream in(line);
  std::string word, date, time, caller, reason, extra;
  // Exactly five words are needed; a sixth makes the line invalid. Of the date and time only the
  // lengths are checked.
  if (!(in >> word >> date >> time >> caller >> reason) || (in >> extra)) return false;
  if (word != host::kPageStartWord || date.size() != 10 || time.size() != 8) return false;
  page->started = date + " " + time;
  return FromHex(caller, &page->caller) && FromHex(reason, &page->reason);
}

void Warn(const std::string& line) { std::fprintf(stderr, "vantorel-door: %s\n", line.c_str()); }

// The door's own word for an end it never reported, from its exit code.
std::string UnendedDoorWord(int door_exit_code) {
  return door_exit_code > 128 ? "signal " + std::to_string(door_exit_code - 128)
                              : "exit " + std::to_string(door_exit_code);
}

}  // namespace

// `from` must be the start of a line. Lines that are neither a start nor the end of an open page,
// such as the header, are skipped. A start that follows an unended page leaves the earlier page
// without a `how`.
std::vector<JournalPage> ReadJournalPages(const std::string& text, size_t from) {
  std::vector<JournalPage> pages;
  bool open = false;
  const std::string end_word = std::string(host::kPageEndWord) + " ";
  for (size_t at = from; at < text.size();) {
    size_t nl = text.find('\n', at);
    if (nl == std::string::npos) break;  // the door is still writing it
    const std::string line = text.substr(at, nl - at);
    at = nl + 1;
    JournalPage page;
    if (ParseStart(line, &page)) {
      // The offset first points past the start line and moves past the end line when that comes.
      // With a start line of 60 bytes at 28 and an end line of 12, it goes from 88 to 100.
      page.end_offset = at;
      pages.push_back(page);
      open = true;
    } else if (open && line.rfind(end_word, 0) == 0) {
      pages.back().how = line.substr(end_word.size());
      pages.back().end_offset = at;
      open = false;
    }
  }
  return pages;
}

std::string HowPageEnded(const std::string& door_word) {
  int number = 0;
  char rest = 0;
  // The extra %c catches trailing text: "signal 9" converts one item and becomes "signal SIGKILL",
  // while "signal 9x" converts two and is kept as text.
  if (std::sscanf(door_word.c_str(), "signal %d%c", &number, &rest) == 1 && number > 0) {
    const char* name = sigabbrev_np(number);
    return name != nullptr ? std::string("signal SIG") + name : door_word;
  }
  return Cp437ToLogText(door_word);
}

std::string HowUnendedPageEnded(int door_exit_code) { return HowPageEnded(UnendedDoorWord(door_exit_code)); }

PageJournal::PageJournal(const std::string& path, const std::string& log, int node)
    : path_(path), log_(log), node_(node) {
  const std::string shown = host::EscapedForTerminal(path);
  fd_ = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0600);
  if (fd_ < 0) throw SetupError(shown + ": cannot open the page journal: " + std::strerror(errno));
  struct stat st {};
  if (fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd_);
    throw SetupError(shown + ": the page journal is not a regular file");
  }
  // What the door of an earlier run reported and nobody logged.
  const std::string left = ReadAll();
  if (!left.empty()) {
    logged_ = LoggedOffset(left);
    const std::vector<JournalPage> pages = ReadJournalPages(left, logged_);
    // The exit code of an earlier door is not known; -1 makes Log write "unknown" for a page it
    // never ended.
    if (!Log(pages, true, -1)) {
      // The log could not take them: they stay for the next start, and this
      // door's pages follow them.
      KeepForNextStart(left, pages, "unknown");
      OpenForTheDoor(shown);
      return;
    }
  }
  const std::string header = Header(kHeaderSize);
  // Reached only when the log has all the old pages, so the journal can be emptied.
  if (ftruncate(fd_, 0) != 0 || pwrite(fd_, header.data(), header.size(), 0) != static_cast<ssize_t>(header.size())) {
    int e = errno;
    close(fd_);
    throw SetupError(shown + ": cannot start the page journal: " + std::strerror(e));
  }
  logged_ = kHeaderSize;
  OpenForTheDoor(shown);
}

void PageJournal::OpenForTheDoor(const std::string& shown) {
  // Opened anew, not duplicated from fd_, because O_APPEND belongs to the open file: on Linux a
  // pwrite through an appending descriptor goes to the end, and MarkLogged could not rewrite the
  // header at 0.
  door_fd_ = open(path_.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY);
  if (door_fd_ < 0) {
    int e = errno;
    close(fd_);
    throw SetupError(shown + ": cannot open the page journal: " + std::strerror(e));
  }
  // Without inotify the journal still works; wake_fd_ is then -1 and signals nothing.
  wake_fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (wake_fd_ >= 0 && inotify_add_watch(wake_fd_, path_.c_str(), IN_MODIFY) < 0) {
    close(wake_fd_);
    wake_fd_ = -1;
  }
}

PageJournal::~PageJournal() {
  if (wake_fd_ >= 0) close(wake_fd_);
  if (door_fd_ >= 0) close(door_fd_);
  if (fd_ >= 0) close(fd_);
}

// Empties the queue until the non-blocking read finds nothing; the events' content does not
// matter. Drain before reading the journal: a line written after the drain then wakes the reader
// again, while the other order could swallow its event.
void PageJournal::Drain() {
  char events[4096];
  while (wake_fd_ >= 0 && read(wake_fd_, events, sizeof events) > 0) {
  }
}

std::string PageJournal::ReadAll() const {
  std::string text;
  char buffer[8192];
  for (off_t at = 0;;) {
    ssize_t n = pread(fd_, buffer, sizeof buffer, at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buffer, static_cast<size_t>(n));
    at += n;
  }
  return text;
}

void PageJournal::MarkLogged(size_t offset) {
  // Set before the write, so this run goes on from the right place even if the header cannot be
  // written.
  logged_ = offset;
  const std::string header = Header(offset);
  ssize_t ignored = pwrite(fd_, header.data(), header.size(), 0);
  (void)ignored;
}

bool PageJournal::Log(const std::vector<JournalPage>& pages, bool unended_too, int door_exit_code) {
  std::optional<std::string> failure;
  for (const JournalPage& p : pages) {
    // Stops here rather than skipping the page, because the mark can only say that everything
    // before it is logged.
    if (!p.how && !unended_too) break;
    LoggedPage page{p.started, node_, p.caller, p.reason, ""};
    page.how = p.how ? HowPageEnded(*p.how)
                     : door_exit_code < 0 ? "unknown" : HowUnendedPageEnded(door_exit_code);
    std::string why;
    if (!failure) {
      try {
        LogPage(log_, page);
        // Marked after the page is in the log, not before: a crash between the two leaves the page
        // to be logged again rather than lost.
        MarkLogged(p.end_offset);
        continue;
      } catch (const SetupError& e) {
        failure = why = e.what();
      }
    } else {
      why = log_ + ": not added to the page log after a page that could not be";
    }
    // Not in the log, and no page after it may go there before it (the
    // journal's mark says only how far the log has them all): they stay in
    // the journal for a later try. Meanwhile the BBS's log has each of them,
    // once.
    if (p.end_offset <= warned_) continue;
    warned_ = p.end_offset;
    std::string line = PageLogLine(page);
    line.pop_back();
    Warn(host::EscapedForTerminal(why) + "; kept in the page journal for a later try; the page: " +
         host::EscapedForTerminal(line));
  }
  return !failure;
}

void PageJournal::KeepForNextStart(const std::string& text, const std::vector<JournalPage>& pages,
                                   const std::string& door_word) {
  // The door's unfinished last line would run into the next door's first.
  const size_t nl = text.rfind('\n');
  // The length up to and including the last newline, or 0 without one. If the cut fails, nothing
  // is appended, since the end line would then land on top of the unfinished one.
  const size_t whole = nl == std::string::npos ? 0 : nl + 1;
  if (whole < text.size() && ftruncate(fd_, static_cast<off_t>(whole)) != 0) return;
  // A page the door never ended ends as this run knows it did, not as
  // "unknown" at the next start.
  if (pages.empty() || pages.back().how) return;
  const std::string end = std::string(host::kPageEndWord) + " " + door_word + "\n";
  if (pwrite(fd_, end.data(), end.size(), static_cast<off_t>(whole)) != static_cast<ssize_t>(end.size())) {
    // No room even for that: the next start logs it as "unknown".
    int ignored = ftruncate(fd_, static_cast<off_t>(whole));
    (void)ignored;
  }
}

// The exit code 0 is never used, because Log stops at the first page without an end.
void PageJournal::LogEnded() { Log(ReadJournalPages(ReadAll(), logged_), false, 0); }

// Call it once the door has exited: the journal is removed or cut here, and a page still open is
// given its end from the exit code, 137 becoming "signal 9" and 3 "exit 3".
void PageJournal::LogRest(int door_exit_code) {
  const std::string text = ReadAll();
  const std::vector<JournalPage> pages = ReadJournalPages(text, logged_);
  if (Log(pages, true, door_exit_code)) {
    // Every page is in the log: the journal has done its work.
    unlink(path_.c_str());
    return;
  }
  KeepForNextStart(text, pages, UnendedDoorWord(door_exit_code));
}

}  // namespace bridge
