// What waiting costs. A vantorel-fossil session on the real clock whose
// caller (on tcp-listen) says nothing: the CPU the program uses per second of
// wall time while the door waits at its prompt; and the delay from a key
// arriving on the link to the door's echo of it (the driver reported the key,
// the door read it and sent it back), which bounds the delay from a byte
// arriving to the driver reporting it. Also the host side alone: a byte
// written to a link's socket, the wait in poll() on it, and the link's Read
// handing it over.
//
// The program is found next to this benchmark (or in $VANTOREL_BIN).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/host/event_loop.h"
#include "platform/host/link/link_fd.h"
#include "platform/host/link/link_pipeline.h"
#include "tests/support/link_test_io.h"

namespace {

using Clock = std::chrono::steady_clock;

std::string ProgramDir() {
  if (const char* bin = std::getenv("VANTOREL_BIN")) return bin;
  char path[4096];
  ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return ".";
  std::string self(path, static_cast<size_t>(n));
  return self.substr(0, self.rfind('/'));
}

// A record image with fields at their byte offsets (little endian).
struct Record {
  explicit Record(size_t size) : bytes(size, '\0') {}
  void Text(size_t at, const std::string& s) {
    bytes[at] = static_cast<char>(s.size());
    bytes.replace(at + 1, s.size(), s);
  }
  void U8(size_t at, uint8_t v) { bytes[at] = static_cast<char>(v); }
  void I32(size_t at, int32_t v) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>((static_cast<uint32_t>(v) >> (8 * i)) & 0xFF);
  }
  std::string bytes;
};

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// Node 1: C:\BBS\CONFIG.1 and C:\BBS\PAGER\KVDOOR.1, a caller on COM1 at
// 2400 bit/s with an hour left, the sysop available, no tones.
void MakeNode(const std::string& root) {
  mkdir((root + "/BBS").c_str(), 0755);
  mkdir((root + "/BBS/PAGER").c_str(), 0755);
  Record config(10000);
  config.Text(174, "C:\\BBS\\PAGER\\");  // DoorDirectory
  config.Text(723, "C:\\BBS\\PAGER\\");  // CaptureDirectory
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
  door.I32(1114, 2400);  // ConnectRate
  WriteFile(root + "/BBS/PAGER/KVDOOR.1", door.bytes);
}

// Read from fd until `text` has come (or a few seconds passed).
bool ReadUntil(int fd, const std::string& text, std::string* got) {
  auto deadline = Clock::now() + std::chrono::seconds(10);
  char buf[4096];
  while (got->find(text) == std::string::npos) {
    if (Clock::now() > deadline) return false;
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) return false;
    got->append(buf, static_cast<size_t>(n));
  }
  return true;
}

// CPU time the process has used, in nanoseconds.
uint64_t CpuNanos(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/schedstat");
  uint64_t on_cpu = 0;
  in >> on_cpu;
  return on_cpu;
}

// One session of the program, waiting for its caller's reason.
class WaitingSession {
 public:
  bool Start() {
    char dir[] = "/tmp/vantorel-waiting.XXXXXX";
    if (!mkdtemp(dir)) return false;
    root_ = dir;
    MakeNode(root_);
    int port = linktest::FreePort();
    std::string program = ProgramDir() + "/vantorel-fossil";
    std::vector<std::string> env = {
        "VANTOREL_DRIVE_C=" + root_, "SYSTEM=C:\\BBS\\", "VANTOREL_CONSOLE=none",
        "VANTOREL_COM1=tcp-listen:127.0.0.1:" + std::to_string(port), "PATH=/usr/bin:/bin"};
    pid_ = fork();
    if (pid_ == 0) {
      std::vector<char*> envp;
      for (std::string& e : env) envp.push_back(e.data());
      envp.push_back(nullptr);
      if (chdir((root_ + "/BBS/PAGER").c_str()) != 0) _exit(127);
      int null = open("/dev/null", O_RDWR);
      dup2(null, 0);
      dup2(null, 1);
      char* argv[] = {program.data(), const_cast<char*>("1"), nullptr};
      execve(program.c_str(), argv, envp.data());
      _exit(127);
    }
    caller_ = linktest::Dial(port, 400, 25000);
    if (caller_ < 0) return false;
    return ReadUntil(caller_, "WAiTiNG FOR iNPUT", &seen_);
  }
  ~WaitingSession() {
    if (caller_ >= 0) close(caller_);
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
    if (!root_.empty()) std::system(("rm -rf '" + root_ + "'").c_str());
  }
  pid_t pid() const { return pid_; }
  int caller() const { return caller_; }

 private:
  std::string root_;
  pid_t pid_ = -1;
  int caller_ = -1;
  std::string seen_;
};

void BM_WaitingSessionCpu(benchmark::State& state) {
  WaitingSession session;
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
BENCHMARK(BM_WaitingSessionCpu)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

// A key from the caller and its echo; then Backspace and its erasure, so the
// reason field never fills.
void BM_KeyToEcho(benchmark::State& state) {
  WaitingSession session;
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
BENCHMARK(BM_KeyToEcho)->Iterations(200)->UseManualTime()->Unit(benchmark::kMicrosecond);

// The host side alone: the link's socket waited on in poll() as the clock's
// Idle does; another thread writes a byte; the time until Read returns it.
void BM_LinkWakeToRead(benchmark::State& state) {
  int sv[2];
  socketpair(AF_UNIX, SOCK_STREAM, 0, sv);
  auto link = std::make_unique<host::LinkPipeline>(
      std::make_unique<host::FdTransport>(sv[0], sv[0], host::FdTransport::Ownership::HandedOver),
      std::vector<std::unique_ptr<host::LinkCodec>>{}, nullptr, false);
  link->Register();
  for (auto _ : state) {
    Clock::time_point sent;
    std::thread caller([&] {
      std::this_thread::sleep_for(std::chrono::microseconds(500));
      sent = Clock::now();
      (void)!write(sv[1], "k", 1);
    });
    uint8_t b = 0;
    while (link->Read(&b, 1) == 0) host::PollWaitables(1000);
    auto got = Clock::now();
    caller.join();
    state.SetIterationTime(std::chrono::duration<double>(got - sent).count());
  }
  link.reset();
  close(sv[0]);
  close(sv[1]);
}
BENCHMARK(BM_LinkWakeToRead)->Iterations(2000)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
