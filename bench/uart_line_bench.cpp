// The UART build next to the FOSSIL build, each a real program on the real
// clock with its caller on tcp-listen:
// - with `pace` at 2400, 9600, 38400 and 115200 bit/s, the share of the
//   line's capacity used while the door has output queued: the first screen
//   (frame, waiting message, reason prompt, 1329 bytes) timed at the caller
//   over its middle eight tenths, against the time the line needs for those
//   bytes (10 bits a character);
// - the CPU a session waiting at its prompt uses per second of wall time;
// - the delay from a key arriving on the link to the door's echo.
//
// The programs are found next to this benchmark (or in $VANTOREL_BIN).
#include <benchmark/benchmark.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "tests/support/link_test_io.h"

namespace {

using benchnode::Clock;

const char* const kPrograms[] = {"vantorel-fossil", "vantorel-uart"};

// When each chunk of the caller's bytes came.
struct Arrival {
  Clock::time_point at;
  size_t bytes;
};

class Session {
 public:
  Session(const std::string& program, int32_t rate, bool paced)
      : program_(program), rate_(rate), paced_(paced) {}

  // Up to the reason prompt, with the arrivals of its bytes.
  bool Start() {
    if (dir_.path().empty()) return false;
    benchnode::NodeSetup setup;
    setup.connect_rate = rate_;
    setup.uart_vector_text = "0";
    setup.uart_base_text = "0";
    benchnode::MakeNode(dir_.path(), setup);
    int port = linktest::FreePort();
    std::string com1 = "tcp-listen:127.0.0.1:" + std::to_string(port);
    if (paced_) com1 += ",pace";
    // The FOSSIL driver's line byte has no code above 38400: its port is
    // locked at the rate, as sysops run fast lines with a FOSSIL driver.
    if (paced_ && program_ == "vantorel-fossil") com1 += ",rate=" + std::to_string(rate_);
    pid_ = benchnode::Spawn({benchnode::ProgramDir() + "/" + program_, "1"},
                            benchnode::DoorEnv(dir_.path(), com1), dir_.path() + "/BBS/PAGER", -1);
    caller_ = linktest::Dial(port, 400, 25000);
    if (caller_ < 0) return false;
    return ReadFirstScreen();
  }

  ~Session() {
    if (caller_ >= 0) close(caller_);
    benchnode::Stop(pid_);
  }

  pid_t pid() const { return pid_; }
  int caller() const { return caller_; }
  const std::vector<Arrival>& arrivals() const { return arrivals_; }

 private:
  // The first screen ends with the cursor put on the reason field.
  bool ReadFirstScreen() {
    const std::string end = "\x1b[4;14H";
    auto deadline = Clock::now() + std::chrono::seconds(30);
    char buf[4096];
    std::string got;
    size_t waiting = std::string::npos;
    while (waiting == std::string::npos || got.find(end, waiting) == std::string::npos) {
      if (Clock::now() > deadline) return false;
      pollfd p{caller_, POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      ssize_t n = read(caller_, buf, sizeof buf);
      if (n <= 0) return false;
      arrivals_.push_back({Clock::now(), static_cast<size_t>(n)});
      got.append(buf, static_cast<size_t>(n));
      if (waiting == std::string::npos) waiting = got.find(benchnode::kWaitingText);
    }
    return true;
  }

  std::string program_;
  int32_t rate_;
  bool paced_;
  benchnode::TempDir dir_;
  pid_t pid_ = -1;
  int caller_ = -1;
  std::vector<Arrival> arrivals_;
};

// Args: program (0 FOSSIL, 1 UART), rate.
void BM_LineUse(benchmark::State& state) {
  const std::string program = kPrograms[state.range(0)];
  const int32_t rate = static_cast<int32_t>(state.range(1));
  double line_seconds = 0, taken_seconds = 0;
  for (auto _ : state) {
    Session session(program, rate, true);
    if (!session.Start()) {
      state.SkipWithError("the program did not start a session");
      return;
    }
    // The middle of the screen, from the arrival that completes its first
    // tenth to the one that completes nine tenths: the line's pace there, free
    // of the start and the end of the stream.
    const auto& a = session.arrivals();
    size_t total = 0;
    for (const Arrival& x : a) total += x.bytes;
    size_t seen = 0, from_bytes = 0, to_bytes = 0;
    Clock::time_point from{}, to{};
    for (const Arrival& x : a) {
      seen += x.bytes;
      if (from_bytes == 0 && seen >= total / 10) {
        from_bytes = seen;
        from = x.at;
      }
      if (to_bytes == 0 && seen >= total * 9 / 10) {
        to_bytes = seen;
        to = x.at;
      }
    }
    const double taken = std::chrono::duration<double>(to - from).count();
    const double needed = static_cast<double>(to_bytes - from_bytes) * 10.0 / rate;
    line_seconds += needed;
    taken_seconds += taken;
    state.SetIterationTime(taken);
  }
  state.counters["line_use_percent"] = taken_seconds > 0 ? 100.0 * line_seconds / taken_seconds : 0;
}
BENCHMARK(BM_LineUse)
    ->ArgsProduct({{0, 1}, {2400, 9600, 38400, 115200}})
    ->ArgNames({"uart", "bps"})
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// Args: program.
void BM_WaitingCpu(benchmark::State& state) {
  Session session(kPrograms[state.range(0)], 2400, false);
  if (!session.Start()) {
    state.SkipWithError("the program did not start a session");
    return;
  }
  benchnode::CpuWhileWaiting(state, session.pid(), 1);
}
BENCHMARK(BM_WaitingCpu)
    ->Arg(0)
    ->Arg(1)
    ->ArgName("uart")
    ->Iterations(5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// Args: program. A key and its echo; then Backspace and its erasure, so the
// reason field never fills.
void BM_KeyToEcho(benchmark::State& state) {
  Session session(kPrograms[state.range(0)], 2400, false);
  if (!session.Start()) {
    state.SkipWithError("the program did not start a session");
    return;
  }
  int fd = session.caller();
  double worst = 0;
  for (auto _ : state) {
    const char* keys[] = {"x", "\b"};
    const char* echoes[] = {"x", "\b \b"};
    double both = 0;
    for (int k = 0; k < 2; ++k) {
      auto t0 = Clock::now();
      if (const char* fault = benchnode::KeyAndEcho(fd, keys[k], echoes[k])) {
        state.SkipWithError(fault);
        return;
      }
      double d = std::chrono::duration<double>(Clock::now() - t0).count();
      both += d;
      if (d > worst) worst = d;
    }
    state.SetIterationTime(both / 2);
  }
  state.counters["worst_us"] = worst * 1e6;
}
BENCHMARK(BM_KeyToEcho)
    ->Arg(0)
    ->Arg(1)
    ->ArgName("uart")
    ->Iterations(200)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
