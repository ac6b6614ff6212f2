// What the terminal view costs: drawing a whole changed screen of colour text
// into a pseudo-terminal (every cell different from the frame before), and a
// burst of screen changes that the view's rate limit folds into one frame.
#include <benchmark/benchmark.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/host/view/view_curses.h"

namespace {

class Terminal {
 public:
  Terminal() {
    winsize ws{};
    ws.ws_col = 80;
    ws.ws_row = 25;
    char name[256];
    if (openpty(&master_, &slave_, name, nullptr, &ws) != 0) std::abort();
    path_ = name;
    reader_ = std::thread([this] {
      char buf[65536];
      while (!stop_) {
        pollfd p{master_, POLLIN, 0};
        if (poll(&p, 1, 10) <= 0) continue;
        ssize_t n = read(master_, buf, sizeof buf);
        if (n <= 0) break;
        bytes_ += static_cast<uint64_t>(n);
      }
    });
  }
  ~Terminal() {
    stop_ = true;
    reader_.join();
    close(master_);
    close(slave_);
  }
  const std::string& Path() const { return path_; }
  uint64_t Bytes() const { return bytes_; }

 private:
  int master_ = -1, slave_ = -1;
  std::string path_;
  std::thread reader_;
  std::atomic<bool> stop_{false};
  std::atomic<uint64_t> bytes_{0};
};

struct Screen {
  std::vector<uint8_t> cells = std::vector<uint8_t>(25 * 160);
  // Fill every cell with a character and colour that differ from the last fill.
  void Fill(int round) {
    for (int i = 0; i < 25 * 80; ++i) {
      cells[i * 2] = static_cast<uint8_t>(33 + (i + round) % 200);
      cells[i * 2 + 1] = static_cast<uint8_t>(1 + (i / 6 + round) % 0x7F);
    }
  }
};

std::unique_ptr<host::TerminalView> Open(const Terminal& t, Screen& screen, uint64_t& now) {
  setenv("TERM", "xterm-256color", 1);
  host::CursesViewOptions options;
  options.screen = [&screen] {
    pc::ScreenState s{};
    s.rows = 25;
    s.cursor_col = 1;
    s.cursor_row = 1;
    s.cursor_shown = true;
    s.cursor_start = 6;
    s.cursor_end = 7;
    s.cells = screen.cells.data();
    return s;
  };
  options.now_us = [&now] { return now; };
  std::string error;
  auto view = host::OpenCursesView(t.Path(), std::move(options), &error);
  if (!view) std::abort();
  return view;
}

void BM_DrawFullChangedScreen(benchmark::State& state) {
  Terminal terminal;
  Screen screen;
  uint64_t now = 1'000'000;
  auto view = Open(terminal, screen, now);
  int round = 0;
  for (auto _ : state) {
    screen.Fill(++round);
    now += host::kDrawIntervalUs;  // due: this change is drawn at once
    view->ScreenChanged();
  }
  view->Finish();
  state.counters["time_per_cell"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * 2000, benchmark::Counter::kIsRate |
                                                        benchmark::Counter::kInvert);
  state.counters["terminal_bytes_per_frame"] =
      static_cast<double>(terminal.Bytes()) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_DrawFullChangedScreen)->Unit(benchmark::kMicrosecond);

// A door writing fast: many changes within one drawing interval cost only the
// bookkeeping; the terminal sees one frame.
void BM_ChangesWithinOneInterval(benchmark::State& state) {
  Terminal terminal;
  Screen screen;
  uint64_t now = 1'000'000;
  auto view = Open(terminal, screen, now);
  now += host::kDrawIntervalUs;
  view->ScreenChanged();  // draws, and starts an interval
  for (auto _ : state) view->ScreenChanged();
  view->Finish();
}
BENCHMARK(BM_ChangesWithinOneInterval);

}  // namespace

BENCHMARK_MAIN();
