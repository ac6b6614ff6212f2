// The terminal view on a pseudo-terminal: what reaches the terminal, what
// comes back as keys, and the terminal's state after the view ends. The
// view's clock is a fake one here, so rates and the Esc delay are exact.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/host/event_loop.h"
#include "platform/host/text/cp437.h"
#include "platform/host/view/view_curses.h"
#include "platform/host/view/view_terminfo.h"

namespace {

constexpr uint16_t Ext(int scan) { return static_cast<uint16_t>(scan << 8); }

class ViewCurses : public ::testing::Test {
 protected:
  void SetUp() override {
    cells_.assign(50 * 160, 0);
    for (size_t i = 0; i < cells_.size(); i += 2) {
      cells_[i] = ' ';
      cells_[i + 1] = 0x07;
    }
    setenv("TERM", "xterm-256color", 1);
  }

  void TearDown() override {
    view_.reset();
    StopReader();
    if (master_ >= 0) close(master_);
    if (slave_ >= 0) close(slave_);
  }

  // A pseudo-terminal of the given size, read from its other side all along.
  void MakeTerminal(int columns, int rows) {
    winsize ws{};
    ws.ws_col = static_cast<unsigned short>(columns);
    ws.ws_row = static_cast<unsigned short>(rows);
    char name[256];
    ASSERT_EQ(openpty(&master_, &slave_, name, nullptr, &ws), 0);
    path_ = name;
    ASSERT_EQ(tcgetattr(slave_, &before_), 0);
    reader_ = std::thread([this] {
      while (!stop_) {
        pollfd p{master_, POLLIN, 0};
        if (poll(&p, 1, 10) <= 0) continue;
        char buf[4096];
        ssize_t n = read(master_, buf, sizeof buf);
        if (n <= 0) break;
        std::lock_guard<std::mutex> lock(mutex_);
        output_.append(buf, static_cast<size_t>(n));
      }
    });
  }

  void Open() {
    host::CursesViewOptions options;
    options.screen = [this] {
      pc::ScreenState s{};
      s.rows = rows_;
      s.cursor_col = cursor_col_;
      s.cursor_row = cursor_row_;
      s.cursor_shown = cursor_shown_;
      s.cursor_start = static_cast<uint8_t>(cursor_start_ | (cursor_shown_ ? 0 : 0x20));
      s.cursor_end = cursor_end_;
      s.cells = cells_.data();
      return s;
    };
    options.now_us = [this] { return now_; };
    options.leave_last_screen = leave_last_screen_;
    std::string error;
    view_ = host::OpenCursesView(path_, std::move(options), &error);
    ASSERT_NE(view_, nullptr) << error;
  }

  void StopReader() {
    stop_ = true;
    if (reader_.joinable()) reader_.join();
  }

  std::string Output() {
    std::lock_guard<std::mutex> lock(mutex_);
    return output_;
  }

  // Waits (at most a few seconds) until the terminal has been sent `text`.
  bool WaitForOutput(const std::string& text) {
    for (int i = 0; i < 500; ++i) {
      if (Output().find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  // Whether the terminal is sent `text` within millis.
  bool WaitForOutputWithin(const std::string& text, int millis) {
    for (int i = 0; i < millis / 10; ++i) {
      if (Output().find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return Output().find(text) != std::string::npos;
  }

  void FinishAndCollect() {
    view_->Finish();
    ASSERT_TRUE(WaitForOutput("\x1b[?1049l")) << "the full-screen mode was not left";
  }

  void Put(int row, int col, uint8_t ch, uint8_t attr = 0x07) {
    cells_[(row * 80 + col) * 2] = ch;
    cells_[(row * 80 + col) * 2 + 1] = attr;
  }

  // Types bytes at the terminal and waits until they are there to be read.
  void Type(const std::string& bytes) {
    ASSERT_EQ(write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    pollfd p{slave_, POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 5000), 1);
  }

  bool leave_last_screen_ = false;

  std::vector<uint16_t> TakeKeys(size_t count) {
    std::vector<uint16_t> keys;
    for (int i = 0; i < 500 && keys.size() < count; ++i) {
      uint16_t key;
      while (keys.size() < count && view_->Take(&key)) keys.push_back(key);
      if (keys.size() < count) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return keys;
  }

  int master_ = -1, slave_ = -1;
  std::string path_;
  termios before_{};
  std::thread reader_;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::string output_;

  std::vector<uint8_t> cells_;
  int rows_ = 25;
  int cursor_col_ = 1, cursor_row_ = 1;
  bool cursor_shown_ = true;
  uint8_t cursor_start_ = 6, cursor_end_ = 7;
  uint64_t now_ = 1'000'000;
  std::unique_ptr<host::TerminalView> view_;
};

// The code points of a UTF-8 text (invalid bytes as 0xFFFD).
std::u32string DecodeUtf8(const std::string& s) {
  std::u32string out;
  for (size_t i = 0; i < s.size();) {
    auto b = static_cast<unsigned char>(s[i]);
    int len = b < 0x80 ? 1 : b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 0;
    if (len == 0 || i + len > s.size()) {
      out.push_back(0xFFFD);
      ++i;
      continue;
    }
    char32_t cp = len == 1 ? b : b & (0x7F >> len);
    for (int k = 1; k < len; ++k) cp = cp << 6 | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    out.push_back(cp);
    i += len;
  }
  return out;
}

TEST_F(ViewCurses, EveryByteOfTheScreenArrivesAsItsGlyphOnly) {
  MakeTerminal(80, 25);
  for (int i = 0; i < 25 * 80; ++i) Put(i / 80, i % 80, static_cast<uint8_t>(i % 256), 0x1E);
  Open();
  view_->ScreenChanged();
  FinishAndCollect();
  StopReader();
  std::u32string text = DecodeUtf8(Output());
  for (char32_t cp : text) {
    // The library's own controls (escape sequences, cursor motion) only.
    bool allowed_control = cp == 0x1B || cp == '\r' || cp == '\n' || cp == '\b' || cp == '\t';
    ASSERT_FALSE(cp < 0x20 && !allowed_control) << "control byte " << int(cp) << " sent";
    ASSERT_FALSE(cp >= 0x7F && cp <= 0x9F) << "code " << int(cp) << " sent";
    ASSERT_NE(cp, 0xFFFDu) << "not UTF-8";
  }
  for (int b : {1, 3, 7, 27, 127, 128, 155, 176, 219, 254}) {
    char32_t glyph = host::Cp437ToUnicode(static_cast<uint8_t>(b));
    EXPECT_NE(text.find(glyph), std::u32string::npos) << "glyph of byte " << b << " not drawn";
  }
}

TEST_F(ViewCurses, TerminalModesComeBackAfterFinish) {
  MakeTerminal(80, 25);
  Open();
  view_->ScreenChanged();
  termios during{};
  ASSERT_EQ(tcgetattr(slave_, &during), 0);
  EXPECT_EQ(during.c_lflag & (ICANON | ECHO | ISIG), 0u);  // raw while the view is open
  EXPECT_EQ(during.c_iflag & ICRNL, 0u);
  FinishAndCollect();
  termios after{};
  ASSERT_EQ(tcgetattr(slave_, &after), 0);
  EXPECT_EQ(after.c_iflag, before_.c_iflag);
  EXPECT_EQ(after.c_oflag, before_.c_oflag);
  EXPECT_EQ(after.c_lflag, before_.c_lflag);
  EXPECT_EQ(after.c_cflag, before_.c_cflag);
  EXPECT_EQ(std::memcmp(after.c_cc, before_.c_cc, sizeof after.c_cc), 0);
  std::string out = Output();
  // The cursor is shown again after the shell's screen is back.
  EXPECT_NE(out.find("\x1b[?25h", out.rfind("\x1b[?1049h")), std::string::npos);
  // Finishing twice is harmless, and a finished view takes no keys.
  view_->Finish();
  uint16_t key;
  EXPECT_FALSE(view_->Take(&key));
}

// Until the PC first shows something the terminal is left alone, so that
// what it showed (a note that the program waits for its caller) stays
// readable; an end before that leaves it exactly as it was.
TEST_F(ViewCurses, TerminalIsTakenOnlyWhenThePcFirstShowsSomething) {
  MakeTerminal(80, 25);
  Open();
  termios during{};
  ASSERT_EQ(tcgetattr(slave_, &during), 0);
  EXPECT_NE(during.c_lflag & ICANON, 0u) << "the terminal was taken before the first screen";
  EXPECT_FALSE(WaitForOutputWithin("\x1b[?1049h", 100));
  view_->ScreenChanged();
  EXPECT_TRUE(WaitForOutput("\x1b[?1049h"));

  view_.reset();
  StopReader();
  close(master_);
  close(slave_);
  master_ = slave_ = -1;
  output_.clear();
  stop_ = false;
  MakeTerminal(80, 25);
  Open();
  view_->Finish();
  EXPECT_FALSE(WaitForOutputWithin("\x1b", 100)) << Output();
  termios after{};
  ASSERT_EQ(tcgetattr(slave_, &after), 0);
  EXPECT_EQ(after.c_lflag, before_.c_lflag);
}

// What the screen last showed stays on the terminal's own screen after the
// view has left its full-screen mode: the rows from the first to the last
// that shows something, in their colours, then the shell's cursor under them.
TEST_F(ViewCurses, LastScreenStaysAfterTheViewCloses) {
  MakeTerminal(80, 25);
  const std::string banner = "Door kit banner";
  for (size_t i = 0; i < banner.size(); ++i) Put(2, static_cast<int>(i), banner[i], 0x1E);
  Put(4, 0, 0xFE, 0x07);
  Put(4, 2, 'X', 0x0C);
  leave_last_screen_ = true;
  Open();
  view_->ScreenChanged();
  FinishAndCollect();
  StopReader();
  const std::string out = Output();
  const std::string after = out.substr(out.rfind("\x1b[?1049l"));
  // Row 3: bright yellow (93) on blue (44); row 4 blank; row 5: the square,
  // then a bright red X.
  const size_t text = after.find(banner);
  ASSERT_NE(text, std::string::npos) << after;
  const std::string before_text = after.substr(0, text);
  EXPECT_NE(before_text.find("\x1b[93m"), std::string::npos) << before_text;
  EXPECT_NE(before_text.find("\x1b[44m"), std::string::npos) << before_text;
  const std::string rest = after.substr(text + banner.size());
  const size_t square = rest.find(host::Cp437ToUtf8(0xFE));
  ASSERT_NE(square, std::string::npos) << rest;
  EXPECT_EQ(std::count(rest.begin(), rest.begin() + static_cast<long>(square), '\n'), 2)
      << "the blank row between is not kept";
  EXPECT_NE(rest.find("X", square), std::string::npos);
  EXPECT_NE(rest.find("\x1b[91m", square), std::string::npos) << rest;
  // Nothing of the blank rows 1-2 or 6-25: it ends with the last row's line end.
  EXPECT_EQ(std::count(after.begin(), after.end(), '\n'), 3) << after;
  EXPECT_EQ(after.substr(after.size() - 2), "\r\n");
}

// A view that is not asked to leave its last screen (a console attached to a
// door, which says what became of the door instead) leaves nothing.
TEST_F(ViewCurses, LastScreenStaysOnlyWhenAskedFor) {
  MakeTerminal(80, 25);
  Put(2, 0, 'Q', 0x07);
  Open();
  view_->ScreenChanged();
  FinishAndCollect();
  StopReader();
  const std::string out = Output();
  EXPECT_EQ(out.substr(out.rfind("\x1b[?1049l")).find('Q'), std::string::npos);
}

TEST_F(ViewCurses, KeysTypedArriveAsPcKeys) {
  MakeTerminal(80, 25);
  Open();
  view_->ScreenChanged();  // the PC shows its screen: the view takes the terminal
  Type(std::string("\x1bOP" "a" "\x1b[21;2~" "\xC3\xA9" "\r" "\x7f" "\x1b[[A" "\x1bx" "\x03"));
  EXPECT_EQ(TakeKeys(9), (std::vector<uint16_t>{Ext(59), 0x1E61, Ext(93), 0x0082, 0x1C0D,
                                                0x0E08, Ext(59), Ext(45), 0x2E03}));
}

TEST_F(ViewCurses, LoneEscIsEscOnlyAfterTheQuiet) {
  MakeTerminal(80, 25);
  Open();
  view_->ScreenChanged();  // the PC shows its screen: the view takes the terminal
  uint16_t key = 0;
  Type("\x1b");
  EXPECT_FALSE(view_->Take(&key));
  pollfd p{slave_, POLLIN, 0};
  ASSERT_EQ(poll(&p, 1, 0), 0) << "the view did not read the ESC";
  now_ += host::kLoneEscUs - 1;
  EXPECT_FALSE(view_->Take(&key));
  now_ += 1;
  ASSERT_TRUE(view_->Take(&key));
  EXPECT_EQ(key, 0x011B);
  // ESC, then a letter within the delay: an Alt key.
  Type("\x1b");
  EXPECT_FALSE(view_->Take(&key));
  now_ += host::kLoneEscUs / 2;
  Type("h");
  EXPECT_EQ(TakeKeys(1), (std::vector<uint16_t>{Ext(35)}));
}

TEST_F(ViewCurses, DrawsAtMostOncePerIntervalAndTheHeldFrameLater) {
  MakeTerminal(80, 25);
  Open();
  view_->ScreenChanged();  // drawn at once
  now_ += host::kDrawIntervalUs / 3;
  Put(0, 0, 0x03);  // a heart
  view_->ScreenChanged();  // held back
  view_->ToneStarted();    // the bell marks this point of the output
  uint16_t key;
  EXPECT_FALSE(view_->Take(&key));  // still too soon
  now_ += host::kDrawIntervalUs;
  EXPECT_FALSE(view_->Take(&key));  // the held frame is drawn here
  Put(0, 1, 0x04);  // a diamond, after the frame
  view_->ToneStarted();  // within the bell's interval: no bell
  FinishAndCollect();
  std::string out = Output();
  size_t bell = out.find('\a');
  size_t heart = out.find(host::Cp437ToUtf8(0x03));
  size_t diamond = out.find(host::Cp437ToUtf8(0x04));
  ASSERT_NE(bell, std::string::npos);
  ASSERT_NE(heart, std::string::npos);
  ASSERT_NE(diamond, std::string::npos) << "the last state is drawn at Finish";
  EXPECT_LT(bell, heart) << "a frame was drawn within the interval";
  EXPECT_EQ(out.find('\a', bell + 1), std::string::npos) << "the bell rang twice within 300 ms";
}

TEST_F(ViewCurses, BellRingsAtMostOncePerInterval) {
  MakeTerminal(80, 25);
  Open();
  const uint64_t start = now_;
  const uint64_t i = host::kBellIntervalUs;
  for (uint64_t t : {uint64_t{0}, i / 3, i - 1, i, i + i / 2, 2 * i + i / 2}) {
    now_ = start + t;
    view_->ToneStarted();
  }
  FinishAndCollect();
  std::string out = Output();
  EXPECT_EQ(std::count(out.begin(), out.end(), '\a'), 3);  // at 0, i and 2.5 i
}

TEST_F(ViewCurses, BellRingsOncePerPagingStep) {
  MakeTerminal(80, 25);
  Open();
  // Five steps of 400 ms, each with four tones of 100 ms, the later steps a
  // little late as a busy host makes them.
  const uint64_t start = now_;
  for (uint64_t step = 0; step < 5; ++step) {
    for (uint64_t tone = 0; tone < 4; ++tone) {
      now_ = start + step * 400'000 + step * step * 7'000 + tone * 100'000;
      view_->ToneStarted();
    }
  }
  FinishAndCollect();
  std::string out = Output();
  EXPECT_EQ(std::count(out.begin(), out.end(), '\a'), 5);
}

TEST_F(ViewCurses, SmallTerminalShowsTheTopLeftAndSaysSo) {
  MakeTerminal(60, 20);
  Put(0, 0, 'W');
  Put(24, 75, 0x03);  // outside what 60x20 shows
  Open();
  view_->ScreenChanged();
  ASSERT_TRUE(WaitForOutput("Rows 1-19 of 25, columns 1-60 of 80 shown"));
  view_->ToneStarted();  // marks the end of the small frame
  // The terminal grows to the whole screen.
  winsize ws{};
  ws.ws_col = 80;
  ws.ws_row = 25;
  ASSERT_EQ(ioctl(master_, TIOCSWINSZ, &ws), 0);
  raise(SIGWINCH);
  now_ += host::kDrawIntervalUs;
  uint16_t key;
  view_->Take(&key);
  FinishAndCollect();
  std::string out = Output();
  size_t heart = out.find(host::Cp437ToUtf8(0x03));
  ASSERT_NE(heart, std::string::npos) << "the cell was not drawn after the terminal grew";
  EXPECT_LT(out.find('\a'), heart) << "a clipped cell was drawn";
  EXPECT_NE(out.find('W'), std::string::npos);
}

// A chat typed at the screen's bottom rows on a terminal of 12 lines: the
// rows in sight follow the cursor there, and the note on the last line says
// which rows are shown. (Where each row lands is checked in a real terminal
// by tests/e2e/view_tmux.sh.)
TEST_F(ViewCurses, SmallTerminalFollowsTheCursor) {
  MakeTerminal(80, 12);
  Put(0, 0, 'T');    // the top row, out of sight once the view follows
  Put(13, 0, 'Q');   // the first row in sight
  Put(23, 0, 'Z');   // the cursor's row
  cursor_row_ = 24;  // 1-based
  cursor_col_ = 2;
  Open();
  view_->ScreenChanged();
  ASSERT_TRUE(WaitForOutput("Rows 14-24 of 25 shown"));
  ASSERT_TRUE(WaitForOutput("Z"));
  const size_t first_frame = Output().size();
  EXPECT_NE(Output().find('Q'), std::string::npos);
  EXPECT_EQ(Output().find('T'), std::string::npos) << "a row out of sight was drawn";
  // Back at the top: the top row comes into sight.
  cursor_row_ = 1;
  now_ += host::kDrawIntervalUs;
  view_->ScreenChanged();
  for (int i = 0; i < 500 && Output().find('T', first_frame) == std::string::npos; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_NE(Output().find('T', first_frame), std::string::npos) << "the top row did not come back";
  FinishAndCollect();
}

TEST_F(ViewCurses, CursorHiddenWhileTheShapeIsHidden) {
  MakeTerminal(80, 25);
  cursor_shown_ = false;
  Open();
  view_->ScreenChanged();
  ASSERT_TRUE(WaitForOutput("\x1b[?25l"));
  // Shown again as a block at row 5, column 10.
  cursor_shown_ = true;
  cursor_start_ = 0;
  cursor_col_ = 10;
  cursor_row_ = 5;
  now_ += host::kDrawIntervalUs;
  view_->ScreenChanged();
  EXPECT_TRUE(WaitForOutput("\x1b[?12;25h"));  // the very visible cursor of xterm
  EXPECT_TRUE(WaitForOutput("\x1b[5;10H"));
  FinishAndCollect();
}

TEST_F(ViewCurses, HungUpTerminalStopsBeingWaitedOn) {
  MakeTerminal(80, 25);
  Open();
  view_->ScreenChanged();  // the PC shows its screen: the view takes the terminal
  Type("q");
  EXPECT_TRUE(host::PollWaitables(0)) << "typed bytes wake the clocks";
  EXPECT_EQ(TakeKeys(1), (std::vector<uint16_t>{0x1071}));
  EXPECT_FALSE(host::PollWaitables(0));
  StopReader();
  close(master_);
  master_ = -1;
  uint16_t key;
  EXPECT_FALSE(view_->Take(&key));
  EXPECT_FALSE(view_->Take(&key));
  EXPECT_FALSE(host::PollWaitables(0)) << "a hung-up terminal would wake the clocks for ever";
  view_->Finish();
}

TEST(ViewCursesOpen, UnusableDevicesAreReported) {
  setenv("TERM", "xterm", 1);
  auto screen = [] { return pc::ScreenState{}; };
  std::string error;
  EXPECT_EQ(host::OpenCursesView("/nonexistent/tty9", {screen, nullptr}, &error), nullptr);
  EXPECT_NE(error.find("/nonexistent/tty9"), std::string::npos) << error;
  error.clear();
  EXPECT_EQ(host::OpenCursesView("/dev/null", {screen, nullptr}, &error), nullptr);
  EXPECT_NE(error.find("not a terminal"), std::string::npos) << error;

  int master = -1, slave = -1;
  char name[256];
  ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
  setenv("TERM", "no-such-terminal-type", 1);
  error.clear();
  EXPECT_EQ(host::OpenCursesView(name, {screen, nullptr}, &error), nullptr);
  EXPECT_NE(error.find("no-such-terminal-type"), std::string::npos) << error;
  setenv("TERM", "xterm", 1);
  error.clear();
  auto first = host::OpenCursesView(name, {screen, nullptr}, &error);
  ASSERT_NE(first, nullptr) << error;
  EXPECT_EQ(host::OpenCursesView(name, {screen, nullptr}, &error), nullptr);
  EXPECT_NE(error.find("already open"), std::string::npos) << error;
  first->Finish();
  first.reset();
  close(master);
  close(slave);
}

TEST(ViewTerminfo, PaddingMarksAreTakenOut) {
  EXPECT_EQ(host::WithoutPadding("\x1b[?5h$<100/>\x1b[?5l"), "\x1b[?5h\x1b[?5l");
  EXPECT_EQ(host::WithoutPadding("\x1b[H\x1b[2J$<50>"), "\x1b[H\x1b[2J");
  EXPECT_EQ(host::WithoutPadding("$5 and $<"), "$5 and $<");  // no mark: kept
  EXPECT_EQ(host::WithoutPadding(nullptr), "");
  EXPECT_EQ(host::WithoutPadding(reinterpret_cast<const char*>(-1)), "");  // not a string cap
}

// Ends of the program that never reach Finish: the terminal is restored all
// the same. Each end happens in a child process, on a terminal of its own.
class ViewCursesEnds : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("TERM", "xterm", 1);
    char name[256];
    ASSERT_EQ(openpty(&master_, &slave_, name, nullptr, nullptr), 0);
    path_ = name;
    ASSERT_EQ(tcgetattr(slave_, &before_), 0);
  }
  void TearDown() override {
    close(master_);
    close(slave_);
  }

  // In the child: the view open and drawn, as a running program has it.
  void OpenAndDraw() {
    static std::vector<uint8_t> cells(25 * 160, 0);
    auto screen = [] {
      pc::ScreenState s{};
      s.rows = 25;
      s.cursor_col = s.cursor_row = 1;
      s.cursor_shown = true;
      s.cursor_start = 6;
      s.cursor_end = 7;
      s.cells = cells.data();
      return s;
    };
    std::string error;
    static std::unique_ptr<host::TerminalView> view;
    view = host::OpenCursesView(path_, {screen, nullptr}, &error);
    if (view == nullptr) std::_Exit(99);
    view->ScreenChanged();
  }

  void ExpectRestored() {
    termios after{};
    ASSERT_EQ(tcgetattr(slave_, &after), 0);
    EXPECT_EQ(after.c_lflag, before_.c_lflag);
    EXPECT_EQ(after.c_iflag, before_.c_iflag);
    EXPECT_EQ(after.c_oflag, before_.c_oflag);
    std::string out;
    char buf[4096];
    pollfd p{master_, POLLIN, 0};
    while (poll(&p, 1, 100) == 1) {
      ssize_t n = read(master_, buf, sizeof buf);
      if (n <= 0) break;
      out.append(buf, static_cast<size_t>(n));
    }
    size_t entered = out.find("\x1b[?1049h");
    ASSERT_NE(entered, std::string::npos) << "the view never drew";
    EXPECT_NE(out.find("\x1b[?1049l", entered), std::string::npos) << "the shell's screen is not back";
  }

  int master_ = -1, slave_ = -1;
  std::string path_;
  termios before_{};
};

TEST_F(ViewCursesEnds, ExitWithoutFinish) {
  GTEST_FLAG_SET(death_test_style, "fast");
  EXPECT_EXIT(
      {
        OpenAndDraw();
        std::exit(3);
      },
      ::testing::ExitedWithCode(3), "");
  ExpectRestored();
}

TEST_F(ViewCursesEnds, TerminatedBySignal) {
  GTEST_FLAG_SET(death_test_style, "fast");
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
    EXPECT_EXIT(
        {
          OpenAndDraw();
          raise(sig);
          std::_Exit(0);
        },
        ::testing::KilledBySignal(sig), "")
        << strsignal(sig);
    ExpectRestored();
  }
}

}  // namespace
