// Many nodes on one machine, as a BBS runs them: 250 vantorel-fossil
// sessions started as real processes, each with its caller on a socketpair
// (fd:3), all waiting at the reason prompt. The CPU all of them use together
// per second of wall time over a minute (the kernel's accounting of each process), and
// their mean memory (PSS, from smaps_rollup); 250 `cat`s waiting on
// socketpairs beside them. Also the start of one session: from the start of
// the process to the first byte of the paging screen on its line, beside a
// plain process that writes one byte.
//
// The program is found next to this benchmark (or in $VANTOREL_BIN).
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/socket.h>

#include <string>
#include <thread>
#include <vector>

#include "bench/bench_support.h"

namespace {

using benchnode::Clock;
using benchnode::Seconds;

constexpr int kNodes = 250;

struct Started {
  std::vector<pid_t> pids;
  std::vector<int> callers;
  ~Started() {
    for (int fd : callers) close(fd);
    for (pid_t pid : pids) kill(pid, SIGTERM);
    for (pid_t pid : pids) waitpid(pid, nullptr, 0);
  }
};

// kNodes processes, each with its caller on a socketpair of its own:
// `spawn(n, line)` starts the n-th (from 1) with `line` as its end.
template <class Spawn>
bool StartOnSocketpairs(Started& s, Spawn spawn) {
  for (int n = 1; n <= kNodes; ++n) {
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) return false;
    s.pids.push_back(spawn(n, sv[1]));
    close(sv[1]);
    s.callers.push_back(sv[0]);
  }
  return true;
}

void RaiseDescriptorLimit() {
  rlimit r;
  if (getrlimit(RLIMIT_NOFILE, &r) == 0 && r.rlim_cur < r.rlim_max) {
    r.rlim_cur = r.rlim_max;
    setrlimit(RLIMIT_NOFILE, &r);
  }
}

// Waiting CPU and mean PSS of the processes over `seconds`.
void Measure(benchmark::State& state, const Started& s, double seconds) {
  double cpu = 0, wall = 0;
  for (auto _ : state) {
    uint64_t cpu0 = 0, cpu1 = 0;
    for (pid_t pid : s.pids) cpu0 += benchnode::CpuNanos(pid);
    const auto t0 = Clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    for (pid_t pid : s.pids) cpu1 += benchnode::CpuNanos(pid);
    const double w = Seconds(Clock::now() - t0);
    cpu += static_cast<double>(cpu1 - cpu0) * 1e-9;
    wall += w;
    state.SetIterationTime(w);
  }
  uint64_t pss = 0;
  for (pid_t pid : s.pids) pss += benchnode::PssKb(pid);
  state.counters["cpu_percent_of_core_all"] = 100.0 * cpu / wall;
  state.counters["mean_pss_kb"] = static_cast<double>(pss) / static_cast<double>(s.pids.size());
}

void BM_WaitingNodes(benchmark::State& state) {
  RaiseDescriptorLimit();
  benchnode::TempDir dir;
  for (int n = 1; n <= kNodes; ++n) {
    benchnode::NodeSetup setup;
    setup.node = n;
    benchnode::MakeNode(dir.path(), setup);
  }
  Started s;
  if (!StartOnSocketpairs(s, [&](int n, int line) {
        return benchnode::Spawn({benchnode::Door(), std::to_string(n)},
                                benchnode::DoorEnv(dir.path(), "fd:3"), dir.path() + "/BBS/PAGER",
                                line);
      })) {
    state.SkipWithError("socketpair");
    return;
  }
  for (int fd : s.callers) {
    std::string seen;
    if (!benchnode::ReadUntil(fd, benchnode::kWaitingText, &seen, 120)) {
      state.SkipWithError("a node did not reach its prompt");
      return;
    }
  }
  for (int fd : s.callers) benchnode::DrainQuiet(fd, 1);
  std::this_thread::sleep_for(std::chrono::seconds(1));
  // A minute and a bit: every node's status bar changes its minutes once.
  Measure(state, s, 61);
}
BENCHMARK(BM_WaitingNodes)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_WaitingCats(benchmark::State& state) {
  RaiseDescriptorLimit();
  Started s;
  if (!StartOnSocketpairs(s, [](int, int line) {
        return benchnode::Spawn({"/bin/cat"}, {"PATH=/usr/bin:/bin"}, "", line, true);
      })) {
    state.SkipWithError("socketpair");
    return;
  }
  std::this_thread::sleep_for(std::chrono::seconds(2));
  Measure(state, s, 61);
}
BENCHMARK(BM_WaitingCats)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// From fork to the first byte on the line, median of 50 starts.
void StartToFirstByte(benchmark::State& state, bool door) {
  benchnode::TempDir dir;
  benchnode::MakeNode(dir.path());
  std::vector<double> starts;
  for (auto _ : state) {
    for (int i = 0; i < 50; ++i) {
      int sv[2];
      socketpair(AF_UNIX, SOCK_STREAM, 0, sv);
      const auto t0 = Clock::now();
      pid_t pid = door ? benchnode::Spawn({benchnode::Door(), "1"},
                                          benchnode::DoorEnv(dir.path(), "fd:3"),
                                          dir.path() + "/BBS/PAGER", sv[1])
                       : benchnode::Spawn({"/usr/bin/printf", "x"}, {"PATH=/usr/bin:/bin"}, "",
                                          sv[1], true);
      close(sv[1]);
      char c;
      pollfd p{sv[0], POLLIN, 0};
      if (poll(&p, 1, 10000) <= 0 || read(sv[0], &c, 1) != 1) {
        state.SkipWithError("no first byte");
        close(sv[0]);
        benchnode::Stop(pid);
        return;
      }
      starts.push_back(Seconds(Clock::now() - t0));
      close(sv[0]);
      benchnode::Stop(pid);
    }
    state.SetIterationTime(benchnode::Percentile(starts, 50));
  }
  state.counters["median_ms"] = benchnode::Percentile(starts, 50) * 1e3;
  state.counters["p90_ms"] = benchnode::Percentile(starts, 90) * 1e3;
}

void BM_StartToFirstByte(benchmark::State& state) { StartToFirstByte(state, true); }
BENCHMARK(BM_StartToFirstByte)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_PlainProgramFirstByte(benchmark::State& state) { StartToFirstByte(state, false); }
BENCHMARK(BM_PlainProgramFirstByte)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
