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
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/link_test_io.h"

namespace {

using Clock = std::chrono::steady_clock;

const char* const kPrograms[] = {"vantorel-fossil", "vantorel-uart"};

std::string ProgramDir() {
  if (const char* bin = std::getenv("VANTOREL_BIN")) return bin;
  char path[4096];
  ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return ".";
  std::string self(path, static_cast<size_t>(n));
  return self.substr(0, self.rfind('/'));
}

struct Record {
  explicit Record(size_t size) : bytes(size, '\0') {}
  void Text(size_t at, const std::string& s) {
    bytes[at] = static_cast<char>(s.size());
    bytes.replace(at + 1, s.size(), s);
  }
  void U8(size_t at, uint8_t v) { bytes[at] = static_cast<char>(v); }
  void I32(size_t at, int32_t v) {
    for (int i = 0; i < 4; ++i)
      bytes[at + i] = static_cast<char>((static_cast<uint32_t>(v) >> (8 * i)) & 0xFF);
  }
  std::string bytes;
};

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// Node 1 with a caller on COM1 at `rate`, an hour left, the sysop available.
void MakeNode(const std::string& root, int32_t rate) {
  mkdir((root + "/BBS").c_str(), 0755);
  mkdir((root + "/BBS/PAGER").c_str(), 0755);
  Record config(10000);
  config.Text(174, "C:\\BBS\\PAGER\\");  // DoorDirectory
  config.Text(723, "C:\\BBS\\PAGER\\");  // CaptureDirectory
  config.Text(846, "0");                  // UartVectorText
  config.Text(850, "0");                  // UartBaseText
  config.U8(856, 1);                      // FossilSendFlag
  config.U8(857, 1);                      // ComPortNumber
  config.I32(858, 1);                     // FossilRequired
  config.U8(862, 'N');
  config.U8(863, 8);
  config.U8(864, 1);
  config.U8(1546, 15);
  config.U8(1547, 1);
  config.U8(1548, 14);
  WriteFile(root + "/BBS/CONFIG.1", config.bytes);
  Record door(1453);
  door.Text(0, "Bench Caller");
  door.I32(368, 3600);  // SecondsLeft
  door.U8(755, 1);      // ChatAvailable
  door.U8(756, 1);      // StatusBarOn
  door.Text(761, "ANS");
  door.I32(1114, rate);  // ConnectRate
  WriteFile(root + "/BBS/PAGER/KVDOOR.1", door.bytes);
}

uint64_t CpuNanos(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/schedstat");
  uint64_t on_cpu = 0;
  in >> on_cpu;
  return on_cpu;
}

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
    char dir[] = "/tmp/vantorel-uart-bench.XXXXXX";
    if (!mkdtemp(dir)) return false;
    root_ = dir;
    MakeNode(root_, rate_);
    int port = linktest::FreePort();
    std::string path = ProgramDir() + "/" + program_;
    std::string com1 = "VANTOREL_COM1=tcp-listen:127.0.0.1:" + std::to_string(port);
    if (paced_) com1 += ",pace";
    // The FOSSIL driver's line byte has no code above 38400: its port is
    // locked at the rate, as sysops run fast lines with a FOSSIL driver.
    if (paced_ && program_ == "vantorel-fossil") com1 += ",rate=" + std::to_string(rate_);
    std::vector<std::string> env = {"VANTOREL_DRIVE_C=" + root_, "SYSTEM=C:\\BBS\\",
                                    "VANTOREL_CONSOLE=none", com1, "PATH=/usr/bin:/bin"};
    pid_ = fork();
    if (pid_ == 0) {
      std::vector<char*> envp;
      for (std::string& e : env) envp.push_back(e.data());
      envp.push_back(nullptr);
      if (chdir((root_ + "/BBS/PAGER").c_str()) != 0) _exit(127);
      int null = open("/dev/null", O_RDWR);
      dup2(null, 0);
      dup2(null, 1);
      char* argv[] = {path.data(), const_cast<char*>("1"), nullptr};
      execve(path.c_str(), argv, envp.data());
      _exit(127);
    }
    caller_ = linktest::Dial(port, 400, 25000);
    if (caller_ < 0) return false;
    return ReadFirstScreen();
  }

  ~Session() {
    if (caller_ >= 0) close(caller_);
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
    if (!root_.empty()) std::system(("rm -rf '" + root_ + "'").c_str());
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
      if (waiting == std::string::npos) waiting = got.find("WAiTiNG FOR iNPUT");
    }
    return true;
  }

  std::string program_;
  int32_t rate_;
  bool paced_;
  std::string root_;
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
  double cpu_seconds = 0, wall_seconds = 0;
  for (auto _ : state) {
    uint64_t cpu0 = CpuNanos(session.pid());
    auto t0 = Clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    uint64_t cpu1 = CpuNanos(session.pid());
    double wall = std::chrono::duration<double>(Clock::now() - t0).count();
    cpu_seconds += static_cast<double>(cpu1 - cpu0) * 1e-9;
    wall_seconds += wall;
    state.SetIterationTime(wall);
  }
  state.counters["cpu_percent_of_core"] = 100.0 * cpu_seconds / wall_seconds;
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
  char buf[256];
  double worst = 0;
  for (auto _ : state) {
    const char* keys[] = {"x", "\b"};
    const char* echoes[] = {"x", "\b \b"};
    double both = 0;
    for (int k = 0; k < 2; ++k) {
      auto t0 = Clock::now();
      if (write(fd, keys[k], 1) != 1) {
        state.SkipWithError("write");
        return;
      }
      std::string got;
      while (got.find(echoes[k]) == std::string::npos) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 5000) <= 0) {
          state.SkipWithError("no echo");
          return;
        }
        ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0) {
          state.SkipWithError("connection ended");
          return;
        }
        got.append(buf, static_cast<size_t>(n));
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
