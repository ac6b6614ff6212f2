// Output at the speed of the link. A vantorel-fossil session in a chat whose
// sysop sends macros without pause (local keys from VANTOREL_KEYS): the
// caller's receiving rate, unpaced over a socketpair and over telnet, with
// `cat` sending the same bytes over the same kind of link beside it; paced
// at each line rate, the share of the line's characters per second that it
// carries; and the program's memory (PSS) at the prompt and after 10,000
// macros.
//
// The program is found next to this benchmark (or in $VANTOREL_BIN).
#include <benchmark/benchmark.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "bench/bench_support.h"
#include "tests/support/link_test_io.h"

namespace {

using benchnode::Clock;
using benchnode::Seconds;

// 64 characters, the room of a macro less one.
const std::string kMacro = "Sysop macro text for the benchmark: 0123456789 abcdefghijklmnop.";
const std::string kEnd = "END-OF-RUN";

struct Run {
  double seconds = 0;       // from the first macro in whole to the end marker in whole
  size_t bytes = 0;         // received in that time
  double cpu_seconds = 0;   // the program's own CPU time meanwhile
  uint64_t pss_before_kb = 0, pss_after_kb = 0;
  // Each read in the timed stretch: seconds since its start, and the bytes
  // received up to then (from the end of the first macro on).
  std::vector<std::pair<double, size_t>> arrivals;
  bool ok = false;
  std::string error;
};

// ReadUntil, noting when each read came and how many bytes past `base`
// had come by then.
bool ReadNoting(int fd, const std::string& text, std::string* got, double seconds,
                Clock::time_point t0, size_t base,
                std::vector<std::pair<double, size_t>>* arrivals) {
  return benchnode::ReadUntil(fd, text, got, seconds, [&] {
    if (got->size() > base) arrivals->emplace_back(Seconds(Clock::now() - t0), got->size() - base);
  });
}

// How late (seconds) the characters of a paced line of `char_seconds` a
// character came, one figure per read (its first character), from when the
// reads came: the line is taken to have started at the latest moment that
// puts no character before its time. The caller's own wake-ups add to it.
std::vector<double> Lateness(const std::vector<std::pair<double, size_t>>& arrivals,
                             double char_seconds) {
  std::vector<double> late;
  if (arrivals.empty()) return late;
  double start = arrivals.front().first;
  for (const auto& [at, bytes] : arrivals) start = std::min(start, at - bytes * char_seconds);
  size_t before = 0;
  for (const auto& [at, bytes] : arrivals) {
    late.push_back(at - (start + (before + 1) * char_seconds));
    before = bytes;
  }
  return late;
}

// A chat that the sysop opens with F1 at the reason prompt, then `macros`
// macros, then the end marker (macro 2).
Run ChatOfMacros(const std::string& program, int macros, const std::string& options, bool tcp,
                 int32_t connect_rate = 2400) {
  Run run;
  benchnode::TempDir dir;
  benchnode::NodeSetup setup;
  setup.connect_rate = connect_rate;
  setup.macros = {kMacro, kEnd};
  // The UART build finds its chip at the port's own address and vector.
  setup.uart_vector_text = "0";
  setup.uart_base_text = "0";
  benchnode::MakeNode(dir.path(), setup);
  std::string keys = "<wait:0.4><F1><wait:0.4>";
  for (int i = 0; i < macros; ++i) keys += "<Shift-F1>";
  keys += "<Shift-F2>";
  benchnode::WriteFile(dir.path() + "/keys.txt", keys);
  int sv[2] = {-1, -1};
  std::string com1;
  int port = -1;
  if (tcp) {
    port = linktest::FreePort();
    com1 = "tcp-listen:127.0.0.1:" + std::to_string(port) + options;
  } else {
    socketpair(AF_UNIX, SOCK_STREAM, 0, sv);
    com1 = "fd:3" + options;
  }
  pid_t pid = benchnode::Spawn(
      {benchnode::ProgramDir() + "/" + program, "1"},
      benchnode::DoorEnv(dir.path(), com1, {"VANTOREL_KEYS=" + dir.path() + "/keys.txt"}),
      dir.path() + "/BBS/PAGER", tcp ? -1 : sv[1]);
  int caller = -1;
  if (tcp) {
    caller = linktest::Dial(port, 400, 25000);
  } else {
    close(sv[1]);
    caller = sv[0];
  }
  std::string got;
  if (caller < 0 || !benchnode::ReadUntil(caller, benchnode::kWaitingText, &got)) {
    run.error = "no session";
  } else {
    run.pss_before_kb = benchnode::PssKb(pid);
    if (!benchnode::ReadUntil(caller, kMacro, &got, 30)) run.error = "no macro";
  }
  if (run.error.empty()) {
    const auto t0 = Clock::now();
    const uint64_t cpu0 = benchnode::CpuNanos(pid);
    const size_t from = got.find(kMacro);
    const size_t base = from + kMacro.size();
    if (!ReadNoting(caller, kEnd, &got, 600, t0, base, &run.arrivals)) {
      run.error = "the run did not end";
    } else {
      run.seconds = Seconds(Clock::now() - t0);
      run.cpu_seconds = static_cast<double>(benchnode::CpuNanos(pid) - cpu0) * 1e-9;
      // Timed from the moment the first macro is in whole to the moment the
      // marker is: the bytes between those two moments.
      run.bytes = got.find(kEnd, from) + kEnd.size() - (from + kMacro.size());
      run.pss_after_kb = benchnode::PssKb(pid);
      run.ok = true;
    }
  }
  if (caller >= 0) close(caller);
  benchnode::Stop(pid);
  return run;
}

constexpr int kMacros = 3500;  // about 228 KB with the chat's colour changes

void BM_UnpacedMacros(benchmark::State& state, std::string program, std::string options, bool tcp) {
  Run run;
  for (auto _ : state) {
    run = ChatOfMacros(program, kMacros, options, tcp);
    if (!run.ok) {
      state.SkipWithError(run.error.c_str());
      return;
    }
    state.SetIterationTime(run.seconds);
  }
  state.counters["kbytes"] = static_cast<double>(run.bytes) / 1000.0;
  state.counters["MB_per_s"] = static_cast<double>(run.bytes) / run.seconds / 1e6;
  // What the program's own CPU time allows: the rate on a core of its own,
  // which a busy machine's wall time does not show.
  state.counters["MB_per_cpu_s"] = static_cast<double>(run.bytes) / run.cpu_seconds / 1e6;
}
// Nine runs each, the median reported: a run is short, and one that another
// process's burst of work on the machine slows down says little. The two
// programs run one after the other on each link, so that they are compared
// under the same load.
#define VANTOREL_UNPACED(name, program, options, tcp)                                       \
  BENCHMARK_CAPTURE(BM_UnpacedMacros, name, std::string(program), std::string(options), tcp) \
      ->Iterations(1)->Repetitions(9)->ReportAggregatesOnly(true)->UseManualTime()          \
      ->Unit(benchmark::kMillisecond)
VANTOREL_UNPACED(fossil_socketpair, "vantorel-fossil", "", false);
VANTOREL_UNPACED(uart_socketpair, "vantorel-uart", "", false);
VANTOREL_UNPACED(fossil_tcp_listen_telnet, "vantorel-fossil", ",telnet", true);
VANTOREL_UNPACED(uart_tcp_listen_telnet, "vantorel-uart", ",telnet", true);

// cat sending the same number of bytes over a socketpair.
void BM_CatSameBytes(benchmark::State& state) {
  benchnode::TempDir dir;
  std::string bytes;
  while (bytes.size() < 228000) bytes += kMacro;
  bytes += kEnd;
  benchnode::WriteFile(dir.path() + "/bytes.txt", bytes);
  double seconds = 0;
  for (auto _ : state) {
    int sv[2];
    socketpair(AF_UNIX, SOCK_STREAM, 0, sv);
    pid_t pid = benchnode::Spawn({"/bin/cat", dir.path() + "/bytes.txt"}, {"PATH=/usr/bin:/bin"},
                                 "", sv[1], true);
    close(sv[1]);
    std::string got;
    benchnode::ReadUntil(sv[0], kMacro, &got);
    const auto t0 = Clock::now();
    benchnode::ReadUntil(sv[0], kEnd, &got);
    seconds = Seconds(Clock::now() - t0);
    close(sv[0]);
    waitpid(pid, nullptr, 0);
    state.SetIterationTime(seconds);
  }
  state.counters["MB_per_s"] = static_cast<double>(bytes.size()) / seconds / 1e6;
}
BENCHMARK(BM_CatSameBytes)->Iterations(1)->Repetitions(5)->ReportAggregatesOnly(true)
    ->UseManualTime()->Unit(benchmark::kMillisecond);

// Paced: about three seconds of line time at the rate, each program in
// turn; the share of the line's characters per second that arrive (10 bits
// a character, 8N1), and the CPU the program uses meanwhile: while the
// door's output waits on the line, what the waiting costs.
void BM_PacedLineUse(benchmark::State& state) {
  const bool uart = state.range(0) != 0;
  const int rate = static_cast<int>(state.range(1));
  // The FOSSIL driver's line byte has no code above 38400: a port locked at
  // the rate runs it; the others are what the door asks. The UART build's
  // door programs any rate itself.
  const bool locked = !uart && rate > 38400;
  const std::string options = locked ? ",pace,rate=" + std::to_string(rate) : ",pace";
  const int macros = rate / 10 * 3 / static_cast<int>(kMacro.size() + 4);
  Run run;
  for (auto _ : state) {
    run = ChatOfMacros(uart ? "vantorel-uart" : "vantorel-fossil", macros, options, false,
                       locked ? 9600 : rate);
    if (!run.ok) {
      state.SkipWithError(run.error.c_str());
      return;
    }
    state.SetIterationTime(run.seconds);
  }
  const double line_chars = run.seconds * rate / 10.0;
  state.counters["chars_per_s"] = static_cast<double>(run.bytes) / run.seconds;
  state.counters["line_use_percent"] = 100.0 * static_cast<double>(run.bytes) / line_chars;
  state.counters["cpu_percent_of_core"] = 100.0 * run.cpu_seconds / run.seconds;
  // As the caller sees it, its own wake-ups included.
  std::vector<double> late = Lateness(run.arrivals, 10.0 / rate);
  state.counters["late_p99_ms"] = 1000.0 * benchnode::Percentile(late, 99);
  state.counters["late_max_ms"] = 1000.0 * benchnode::Percentile(late, 100);
}
BENCHMARK(BM_PacedLineUse)
    ->ArgsProduct({{0, 1}, {2400, 9600, 38400, 115200}})
    ->ArgNames({"uart", "bps"})
    ->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// Memory of a session: at the prompt, and after 10,000 macros.
void BM_MemoryOverMacros(benchmark::State& state) {
  Run run;
  for (auto _ : state) {
    run = ChatOfMacros("vantorel-fossil", 10000, "", false);
    if (!run.ok) {
      state.SkipWithError(run.error.c_str());
      return;
    }
    state.SetIterationTime(run.seconds);
  }
  state.counters["pss_at_prompt_kb"] = static_cast<double>(run.pss_before_kb);
  state.counters["pss_after_10000_macros_kb"] = static_cast<double>(run.pss_after_kb);
}
BENCHMARK(BM_MemoryOverMacros)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
