#include "platform/host/view/view_curses.h"

#ifndef NCURSES_WIDECHAR
#define NCURSES_WIDECHAR 1
#endif
#include <curses.h>
#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/timerfd.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <vector>

#include "platform/host/event_loop.h"
#include "platform/host/host_clocks.h"
#include "platform/host/text/cp437.h"
#include "platform/host/view/view_draw.h"
#include "platform/host/view/view_keys.h"
#include "platform/host/view/view_signals.h"
#include "platform/host/view/view_terminfo.h"

namespace host {
namespace {

static_assert(COLOR_BLACK == 0 && COLOR_RED == 1 && COLOR_GREEN == 2 && COLOR_YELLOW == 3 &&
                  COLOR_BLUE == 4 && COLOR_MAGENTA == 5 && COLOR_CYAN == 6 && COLOR_WHITE == 7,
              "TerminalColourOf assumes the usual terminal colour numbers");

// The glyphs are drawn as Unicode, so the character type must be UTF-8. The
// rest of the locale (numbers, messages) is left as the program has it.
bool UseUtf8Characters() {
  auto is_utf8 = [] {
    const char* codeset = nl_langinfo(CODESET);
    return codeset != nullptr &&
           (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0);
  };
  if (std::setlocale(LC_CTYPE, "") != nullptr && is_utf8()) return true;
  for (const char* name : {"C.UTF-8", "C.utf8", "en_US.UTF-8"}) {
    if (std::setlocale(LC_CTYPE, name) != nullptr && is_utf8()) return true;
  }
  return false;
}

void WriteAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
    } else if (n < 0 && errno == EAGAIN) {
      pollfd p{fd, POLLOUT, 0};
      poll(&p, 1, 1000);
    } else if (!(n < 0 && errno == EINTR)) {
      return;
    }
  }
}

class CursesView;
CursesView* g_open_view = nullptr;
bool g_exit_hook = false;
void FinishOpenViewAtExit();

// Registers a descriptor of the view with the clocks' wait.
class ViewWaitable : public Waitable {
 public:
  explicit ViewWaitable(std::function<int()> fd) : fd_(std::move(fd)) {}
  int Fd() const override { return fd_(); }

 private:
  std::function<int()> fd_;
};

class CursesView : public TerminalView {
 public:
  explicit CursesView(CursesViewOptions options) : options_(std::move(options)) {
    if (!options_.now_us) options_.now_us = MonotonicMicros;
  }
  ~CursesView() override {
    Finish();
    Close();
  }

  bool Start(const std::string& device, std::string* error);

  void ScreenChanged() override {
    if (finished_ || !Begin()) return;
    dirty_ = true;
    uint64_t now = options_.now_us();
    if (draw_rate_.Allowed(now)) {
      Draw(now);
    } else {
      ArmTimer(draw_rate_.NextAllowed(), now);
    }
  }

  void ToneStarted() override {
    if (finished_ || !Begin()) return;
    uint64_t now = options_.now_us();
    if (!bell_rate_.Allowed(now)) return;
    bell_rate_.Used(now);
    set_term(screen_);
    beep();
  }

  bool Take(uint16_t* key) override {
    if (finished_ || !Begin()) return false;
    uint64_t now = options_.now_us();
    ServiceTimer();
    if (TakeWindowResized()) {
      resized_ = true;
      dirty_ = true;
    }
    if (dirty_ && draw_rate_.Allowed(now)) Draw(now);
    if (keys_.empty()) {
      ReadInput(now);
      DecodeInput(now);
    }
    RearmTimer(now);
    if (keys_.empty()) return false;
    *key = keys_.front();
    keys_.pop_front();
    return true;
  }

  void Finish() override { End(true); }

  // The terminal back as it was; with draw_last, the last state drawn first
  // and what it showed then left on the terminal's own screen.
  void End(bool draw_last) {
    if (finished_) return;
    // A screen shown only at the end (a message, then the end at once) is
    // still left on the terminal.
    if (screen_ == nullptr && draw_last && options_.leave_last_screen && ShowsSomething()) Begin();
    finished_ = true;
    if (screen_ == nullptr) {
      // Never drawn (the program ended before its PC had a screen, such as
      // for a setting found unusable): the terminal is as it was.
      RemoveViewSignalHandlers();
      Close();
      return;
    }
    if (draw_last) Draw(options_.now_us());
    set_term(screen_);
    curs_set(1);
    const std::string last = draw_last && options_.leave_last_screen ? LastScreen() : std::string();
    endwin();
    // endwin put back the modes found at start; make sure of it.
    for (int i = 0; i < 2; ++i) {
      if (restore_.fds[i] >= 0) tcsetattr(restore_.fds[i], TCSANOW, &restore_.modes[i]);
    }
    DisarmTerminalRestore();
    if (!last.empty()) WriteAll(out_fd_, last);
    delscreen(screen_);
    screen_ = nullptr;
    RemoveViewSignalHandlers();
    Close();
  }

 private:
  bool OpenTerminal(const std::string& device, std::string* error);
  bool Begin();
  bool ShowsSomething() const;
  void SetUpCurses();
  std::string LastScreen();
  void Draw(uint64_t now);
  void DrawCell(int row, int col, uint8_t ch, uint8_t attr);
  void DrawFooter(const std::string& text);
  void ReadInput(uint64_t now);
  void DecodeInput(uint64_t now);
  void ArmTimer(uint64_t due, uint64_t now);
  void RearmTimer(uint64_t now);
  void ServiceTimer();
  void Close();

  CursesViewOptions options_;
  SCREEN* screen_ = nullptr;
  FILE* out_file_ = nullptr;
  FILE* in_file_ = nullptr;
  bool own_files_ = false;
  int in_fd_ = -1, out_fd_ = -1;
  TerminalRestore restore_;
  std::string term_;
  bool finished_ = false;
  bool begin_failed_ = false;

  // Drawing.
  Palette palette_;
  attr_t cell_attrs_[256] = {};
  short cell_pairs_[256] = {};
  FrameCache frame_;
  ViewLayout layout_;
  ViewOrigin origin_;
  bool full_redraw_ = true;
  bool resized_ = false;
  bool dirty_ = true;
  bool drawn_ = false;
  int cursor_visibility_ = -1;
  std::vector<int> changed_;
  std::string footer_shown_ = std::string(1, '\0');  // what the footer shows now
  RateLimit draw_rate_{kDrawIntervalUs};
  RateLimit bell_rate_{kBellIntervalUs};

  // Keys.
  std::string input_;        // bytes read, not yet a whole key
  uint64_t input_at_ = 0;    // when bytes last arrived
  bool input_closed_ = false;
  std::deque<uint16_t> keys_;

  // Wake-ups for a held-back frame and for the Esc delay.
  int timer_fd_ = -1;
  uint64_t timer_due_ = 0;  // 0: not armed
  ViewWaitable input_waitable_{[this] { return keys_.empty() && !input_closed_ ? in_fd_ : -1; }};
  ViewWaitable timer_waitable_{[this] { return timer_due_ != 0 ? timer_fd_ : -1; }};
  bool waitables_added_ = false;
};

bool CursesView::OpenTerminal(const std::string& device, std::string* error) {
  if (device.empty()) {
    if (isatty(STDIN_FILENO) && isatty(STDOUT_FILENO)) {
      in_file_ = stdin;
      out_file_ = stdout;
      in_fd_ = STDIN_FILENO;
      out_fd_ = STDOUT_FILENO;
      return true;
    }
  }
  const std::string path = device.empty() ? "/dev/tty" : device;
  int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    *error = "cannot open " + path + ": " + std::strerror(errno);
    return false;
  }
  if (!isatty(fd)) {
    close(fd);
    *error = path + " is not a terminal";
    return false;
  }
  int in_fd = fcntl(fd, F_DUPFD_CLOEXEC, 0);
  out_file_ = fdopen(fd, "w");
  in_file_ = in_fd >= 0 ? fdopen(in_fd, "r") : nullptr;
  if (out_file_ == nullptr || in_file_ == nullptr) {
    *error = "cannot use " + path + ": " + std::strerror(errno);
    if (out_file_ != nullptr) std::fclose(out_file_); else close(fd);
    if (in_file_ != nullptr) std::fclose(in_file_); else if (in_fd >= 0) close(in_fd);
    out_file_ = in_file_ = nullptr;
    return false;
  }
  own_files_ = true;
  in_fd_ = in_fd;
  out_fd_ = fd;
  return true;
}

bool CursesView::Start(const std::string& device, std::string* error) {
  if (!UseUtf8Characters()) {
    *error = "no UTF-8 character set available for the screen's glyphs";
    return false;
  }
  if (!OpenTerminal(device, error)) return false;
  const char* term = std::getenv("TERM");
  if (term == nullptr || *term == 0) {
    *error = "TERM is not set, the terminal type is unknown";
    Close();
    return false;
  }
  if (!TerminalTypeKnown(term, out_fd_)) {
    *error = std::string("terminal type \"") + term + "\" is unknown";
    Close();
    return false;
  }
  restore_.fds[0] = in_fd_;
  restore_.fds[1] = out_fd_ != in_fd_ ? out_fd_ : -1;
  for (int i = 0; i < 2; ++i) {
    if (restore_.fds[i] >= 0 && tcgetattr(restore_.fds[i], &restore_.modes[i]) != 0) {
      restore_.fds[i] = -1;
    }
  }
  restore_.out_fd = out_fd_;
  term_ = term;
  // Ours before the library's, so that it installs none of its own.
  InstallViewSignalHandlers();
  return true;
}

// The terminal is taken over only when the PC first shows something, so that
// what the terminal showed before stays readable while the program waits for
// its caller.
bool CursesView::Begin() {
  if (screen_ != nullptr) return true;
  if (begin_failed_) return false;
  use_tioctl(TRUE);
  screen_ = newterm(term_.c_str(), out_file_, in_file_);
  if (screen_ == nullptr) {
    begin_failed_ = true;
    std::fprintf(stderr, "VANTOREL_CONSOLE: cannot start the terminal library on \"%s\"\n",
                 term_.c_str());
    return false;
  }
  SetUpCurses();
  timer_fd_ = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
  AddWaitable(&input_waitable_);
  AddWaitable(&timer_waitable_);
  waitables_added_ = true;
  return true;
}

void CursesView::SetUpCurses() {
  set_term(screen_);
  raw();
  noecho();
  nonl();
  keypad(stdscr, FALSE);
  typeahead(-1);  // never cut a frame short to look at the keyboard
  intrflush(stdscr, FALSE);
  scrollok(stdscr, FALSE);
  idlok(stdscr, TRUE);
  // The bytes come through unchanged: CR stays CR, eight bits, no flow control.
  termios t{};
  if (tcgetattr(in_fd_, &t) == 0) {
    t.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR | ISTRIP | IXON | IXOFF);
    tcsetattr(in_fd_, TCSANOW, &t);
    def_prog_mode();
  }

  TerminalColours colours;
  colours.has_colours = has_colors();
  if (colours.has_colours && start_color() == OK) {
    colours.colours = COLORS;
    colours.pairs = COLOR_PAIRS;
  } else {
    colours.has_colours = false;
  }
  colours.blink = (termattrs() & A_BLINK) != 0;
  palette_ = ChoosePalette(colours);
  if (palette_.colour) {
    assume_default_colors(COLOR_WHITE, COLOR_BLACK);
    for (const PairColours& p : PalettePairs(palette_)) {
      init_pair(static_cast<short>(p.pair), static_cast<short>(p.foreground),
                static_cast<short>(p.background));
    }
  }
  for (int a = 0; a < 256; ++a) {
    CellLook look = LookOf(static_cast<uint8_t>(a), palette_);
    attr_t attrs = A_NORMAL;
    if (look.bold) attrs |= A_BOLD;
    if (look.blink) attrs |= A_BLINK;
    if (look.reverse) attrs |= A_REVERSE;
    cell_attrs_[a] = attrs;
    cell_pairs_[a] = static_cast<short>(look.pair);
  }

  restore_.leave_sequence =
      TerminfoString("sgr0") + TerminfoString("cnorm") + TerminfoString("rmcup");
  ArmTerminalRestore(restore_);
}

bool CursesView::ShowsSomething() const {
  const pc::ScreenState s = options_.screen();
  if (s.cells == nullptr) return false;
  for (int i = 0; i < s.rows * kScreenColumns; ++i) {
    const uint8_t ch = s.cells[i * 2], attribute = s.cells[i * 2 + 1];
    if ((ch != ' ' && ch != 0 && ch != 0xFF) || (attribute & 0x70) != 0) return true;
  }
  return false;
}

// Only a terminal with a screen of its own for the view (which the view
// leaves at its end) loses what the view showed; on any other the last frame
// is still there.
std::string CursesView::LastScreen() {
  if (TerminfoString("rmcup").empty()) return "";
  TerminalLooks looks;
  looks.reset = TerminfoString("sgr0");
  looks.bold = TerminfoString("bold");
  looks.blink = TerminfoString("blink");
  looks.reverse = TerminfoString("rev");
  const std::string setaf = TerminfoString("setaf"), setab = TerminfoString("setab");
  auto colour = [](const std::string& capability) -> std::function<std::string(int)> {
    if (capability.empty()) return nullptr;
    return [capability](int n) {
      const char* s = tiparm(capability.c_str(), n);
      return s != nullptr ? std::string(s) : std::string();
    };
  };
  looks.foreground = colour(setaf);
  looks.background = colour(setab);
  const pc::ScreenState s = options_.screen();
  return LastScreenText(s, palette_, looks, std::min(COLS, kScreenColumns));
}

void CursesView::DrawCell(int row, int col, uint8_t ch, uint8_t attr) {
  // Every byte becomes its glyph: none reaches the terminal as itself.
  wchar_t text[2] = {static_cast<wchar_t>(Cp437ToUnicode(ch)), 0};
  cchar_t cell;
  setcchar(&cell, text, cell_attrs_[attr], cell_pairs_[attr], nullptr);
  mvadd_wch(row, col, &cell);
}

// The footer's bytes are the program's own text; anything that is not
// printable ASCII shows as a blank, so it cannot reach the terminal raw.
void CursesView::DrawFooter(const std::string& text) {
  std::string shown = text.substr(0, static_cast<size_t>(COLS > 0 ? COLS : 0));
  for (char& c : shown)
    if (c < 32 || c > 126) c = ' ';
  if (shown == footer_shown_) return;
  footer_shown_ = shown;
  attr_set(A_REVERSE, 0, nullptr);
  mvhline(LINES - 1, 0, ' ', COLS);
  mvaddnstr(LINES - 1, 0, shown.c_str(), COLS);
  attr_set(A_NORMAL, 0, nullptr);
}

void CursesView::Draw(uint64_t now) {
  set_term(screen_);
  if (resized_) {
    resized_ = false;
    winsize ws{};
    if (ioctl(out_fd_, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) {
      resizeterm(ws.ws_row, ws.ws_col);
    }
  }
  pc::ScreenState s = options_.screen();
  if (s.cells == nullptr || s.rows <= 0) s.rows = 0;
  ViewLayout layout = LayoutFor(COLS, LINES, s.rows);
  // On a terminal smaller than the screen the part in sight follows the
  // cursor, so that the line being typed (a chat's, the reason's) is seen.
  const ViewOrigin origin = FollowCursor(origin_, layout, s.rows, s.cursor_row - 1, s.cursor_col - 1);
  if (full_redraw_ || !(layout == layout_) || !(origin == origin_)) {
    full_redraw_ = false;
    layout_ = layout;
    origin_ = origin;
    erase();
    frame_.Invalidate();
    footer_shown_ = std::string(1, '\0');
  }
  if (s.rows > 0) {
    frame_.TakeChanged(s, &changed_);
    for (int index : changed_) {
      int row = index / kScreenColumns - origin.row, col = index % kScreenColumns - origin.col;
      if (row < 0 || row >= layout.rows || col < 0 || col >= layout.columns) continue;
      DrawCell(row, col, s.cells[index * 2], s.cells[index * 2 + 1]);
    }
  }
  if (layout.notice) {
    attr_set(A_REVERSE, 0, nullptr);
    mvhline(LINES - 1, 0, ' ', COLS);
    mvaddnstr(LINES - 1, 0, SizeNotice(layout, origin, COLS, LINES, s.rows).c_str(), COLS);
    attr_set(A_NORMAL, 0, nullptr);
  } else if (options_.footer && !layout.clipped && LINES > s.rows) {
    DrawFooter(options_.footer());
  }
  int visibility = s.rows > 0 ? CursorVisibility(s) : 0;
  int row = s.cursor_row - 1 - origin.row, col = s.cursor_col - 1 - origin.col;
  if (row < 0 || row >= layout.rows || col < 0 || col >= layout.columns) visibility = 0;
  if (visibility != cursor_visibility_) {
    if (curs_set(visibility) == ERR && visibility == 2) curs_set(1);
    cursor_visibility_ = visibility;
  }
  if (visibility > 0) move(row, col);
  wnoutrefresh(stdscr);
  doupdate();
  draw_rate_.Used(now);
  dirty_ = false;
  drawn_ = true;
}

void CursesView::ReadInput(uint64_t now) {
  if (input_closed_) return;
  uint8_t buf[4096];
  pollfd p{in_fd_, POLLIN, 0};
  int ready = poll(&p, 1, 0);
  if (ready <= 0) return;
  if (p.revents & POLLIN) {
    ssize_t n = read(in_fd_, buf, sizeof buf);
    if (n > 0) {
      input_.append(reinterpret_cast<const char*>(buf), static_cast<size_t>(n));
      input_at_ = now;
      return;
    }
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
  }
  // End of file, a hang-up or an error: the keyboard is gone; the screen is
  // still drawn as long as the terminal takes it.
  input_closed_ = true;
}

void CursesView::DecodeInput(uint64_t now) {
  bool quiet = now - input_at_ >= kLoneEscUs || input_closed_;
  const auto* bytes = reinterpret_cast<const uint8_t*>(input_.data());
  size_t pos = 0;
  while (pos < input_.size()) {
    DecodedKey d = DecodeTerminalKey(bytes + pos, input_.size() - pos, quiet);
    if (d.kind == DecodedKey::kNeedMore) break;
    if (d.kind == DecodedKey::kKey) keys_.push_back(d.key);
    pos += d.length;
  }
  input_.erase(0, pos);
}

void CursesView::ArmTimer(uint64_t due, uint64_t now) {
  if (timer_fd_ < 0) return;
  if (timer_due_ != 0 && timer_due_ <= due) return;
  uint64_t delay = due > now ? due - now : 1;
  itimerspec spec{};
  spec.it_value.tv_sec = static_cast<time_t>(delay / 1'000'000);
  spec.it_value.tv_nsec = static_cast<long>(delay % 1'000'000) * 1000;
  if (timerfd_settime(timer_fd_, 0, &spec, nullptr) == 0) timer_due_ = due;
}

// Wake the clocks' wait for what is held back: a frame not yet drawn, or an
// ESC that becomes the Esc key when nothing follows.
void CursesView::RearmTimer(uint64_t now) {
  if (dirty_) ArmTimer(draw_rate_.NextAllowed(), now);
  if (!input_.empty()) ArmTimer(input_at_ + kLoneEscUs, now);
}

void CursesView::ServiceTimer() {
  if (timer_fd_ < 0 || timer_due_ == 0) return;
  uint64_t expirations = 0;
  if (read(timer_fd_, &expirations, sizeof expirations) == sizeof expirations) timer_due_ = 0;
}

void CursesView::Close() {
  if (waitables_added_) {
    RemoveWaitable(&input_waitable_);
    RemoveWaitable(&timer_waitable_);
    waitables_added_ = false;
  }
  if (timer_fd_ >= 0) close(timer_fd_);
  timer_fd_ = -1;
  timer_due_ = 0;
  if (own_files_) {
    if (out_file_ != nullptr) std::fclose(out_file_);
    if (in_file_ != nullptr) std::fclose(in_file_);
  }
  own_files_ = false;
  out_file_ = in_file_ = nullptr;
  in_fd_ = out_fd_ = -1;
  if (g_open_view == this) g_open_view = nullptr;
}

// The program's statics may be gone by now: the terminal is restored, the
// screen not read again.
void FinishOpenViewAtExit() {
  if (g_open_view != nullptr) g_open_view->End(false);
}

}  // namespace

std::unique_ptr<TerminalView> OpenCursesView(const std::string& device, CursesViewOptions options,
                                             std::string* error) {
  if (g_open_view != nullptr) {
    *error = "the terminal view is already open";
    return nullptr;
  }
  if (!options.screen) {
    *error = "the terminal view has no screen to show";
    return nullptr;
  }
  auto view = std::make_unique<CursesView>(std::move(options));
  if (!view->Start(device, error)) return nullptr;
  g_open_view = view.get();
  // Also restore the terminal when the program ends by exit() without
  // finishing the view.
  if (!g_exit_hook) {
    std::atexit(FinishOpenViewAtExit);
    g_exit_hook = true;
  }
  return view;
}

}  // namespace host
