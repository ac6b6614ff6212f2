// What the benchmarks of whole programs share: a node's door files, the
// program started as a BBS starts it (on a socketpair, a pseudo-terminal or
// tcp-listen), plain processes started the same way for comparison, reads
// that wait for a text, and the kernel's accounting of a process's CPU time
// and memory. Header-only: each benchmark is one source file.
#pragma once
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace benchnode {

using Clock = std::chrono::steady_clock;

inline double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// The directory of the programs: next to this benchmark, or $VANTOREL_BIN.
inline std::string ProgramDir() {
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
    for (int i = 0; i < 4; ++i)
      bytes[at + i] = static_cast<char>((static_cast<uint32_t>(v) >> (8 * i)) & 0xFF);
  }
  std::string bytes;
};

inline void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

struct NodeSetup {
  int node = 1;
  int32_t connect_rate = 2400;  // what the door sets the line to (function 00h)
  std::vector<std::string> macros;  // macros 1, 2, ... of the sysop
  // The UART build's resource texts for the port's vector and base address
  // ("0": the port's own); empty, left out.
  std::string uart_vector_text, uart_base_text;
};

// Node N under root: C:\BBS\CONFIG.N and C:\BBS\PAGER\KVDOOR.N, a caller on
// COM1 with an hour left, ANSI, the status bar on, the sysop available, no
// tones.
inline void MakeNode(const std::string& root, const NodeSetup& setup = {}) {
  mkdir((root + "/BBS").c_str(), 0755);
  mkdir((root + "/BBS/PAGER").c_str(), 0755);
  Record config(10000);
  config.Text(174, "C:\\BBS\\PAGER\\");  // DoorDirectory
  config.Text(723, "C:\\BBS\\PAGER\\");  // CaptureDirectory
  if (!setup.uart_vector_text.empty()) config.Text(846, setup.uart_vector_text);
  if (!setup.uart_base_text.empty()) config.Text(850, setup.uart_base_text);
  config.U8(856, 1);                      // FossilSendFlag
  config.U8(857, 1);                      // ComPortNumber
  config.I32(858, 1);                     // FossilRequired
  config.U8(862, 'N');
  config.U8(863, 8);
  config.U8(864, 1);
  config.U8(1546, 15);
  config.U8(1547, 1);
  config.U8(1548, 14);
  for (size_t i = 0; i < setup.macros.size(); ++i) config.Text(2313 + 66 * i, setup.macros[i]);
  const std::string n = std::to_string(setup.node);
  WriteFile(root + "/BBS/CONFIG." + n, config.bytes);
  Record door(1453);
  door.Text(0, "Bench Caller");
  door.I32(368, 3600);  // SecondsLeft
  door.U8(755, 1);      // ChatAvailable
  door.U8(756, 1);      // StatusBarOn
  door.Text(761, "ANS");
  door.I32(1114, setup.connect_rate);
  WriteFile(root + "/BBS/PAGER/KVDOOR." + n, door.bytes);
}

// A fresh directory, removed with the object.
class TempDir {
 public:
  TempDir() {
    char dir[] = "/tmp/vantorel-bench.XXXXXX";
    if (mkdtemp(dir)) path_ = dir;
  }
  ~TempDir() {
    if (!path_.empty()) std::system(("rm -rf '" + path_ + "'").c_str());
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Starts `argv` in `dir` with exactly `env`; descriptor `line` (when >= 0)
// becomes descriptor 3 (and also 0 and 1 with `line_on_stdio`); the rest of
// standard input and output is /dev/null.
inline pid_t Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                   const std::string& dir, int line, bool line_on_stdio = false) {
  pid_t pid = fork();
  if (pid != 0) return pid;
  std::vector<std::string> a = argv, e = env;
  std::vector<char*> args, envp;
  for (std::string& s : a) args.push_back(s.data());
  args.push_back(nullptr);
  for (std::string& s : e) envp.push_back(s.data());
  envp.push_back(nullptr);
  if (!dir.empty() && chdir(dir.c_str()) != 0) _exit(127);
  int null = open("/dev/null", O_RDWR);
  if (line >= 0) {
    if (line != 3) dup2(line, 3);
    dup2(line_on_stdio ? line : null, 0);
    dup2(line_on_stdio ? line : null, 1);
  } else {
    dup2(null, 0);
    dup2(null, 1);
  }
  for (int fd = 4; fd < 1024; ++fd) close(fd);
  execve(args[0], args.data(), envp.data());
  _exit(127);
}

inline void Stop(pid_t pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
}

// Reads from fd until `text` has come, for at most `seconds`; `on_read`,
// when given, is called after each read has been appended to `got`.
inline bool ReadUntil(int fd, const std::string& text, std::string* got, double seconds = 20,
                      const std::function<void()>& on_read = {}) {
  const auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
  char buf[65536];
  size_t from = 0;
  while (got->find(text, from) == std::string::npos) {
    from = got->size() > text.size() ? got->size() - text.size() : 0;
    if (Clock::now() > deadline) return false;
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) return false;
    got->append(buf, static_cast<size_t>(n));
    if (on_read) on_read();
  }
  return true;
}

// Reads and drops what fd gives until it has been quiet for `quiet_ms`
// (the rest of a screen still on a paced line).
inline void DrainQuiet(int fd, int quiet_ms = 300) {
  char buf[65536];
  pollfd p{fd, POLLIN, 0};
  while (poll(&p, 1, quiet_ms) > 0 && (p.revents & POLLIN)) {
    if (read(fd, buf, sizeof buf) <= 0) return;
  }
}

// Sends the one byte `key` on fd and reads until `echo` has come (or five
// seconds pass with nothing): nullptr, or what went wrong.
inline const char* KeyAndEcho(int fd, const char* key, const char* echo) {
  if (write(fd, key, 1) != 1) return "write";
  char buf[4096];
  std::string got;
  while (got.find(echo) == std::string::npos) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 5000) <= 0) return "no echo";
    ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) return "connection ended";
    got.append(buf, static_cast<size_t>(n));
  }
  return nullptr;
}

// CPU time the process has used (user and system), in nanoseconds.
inline uint64_t CpuNanos(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/schedstat");
  uint64_t on_cpu = 0;
  in >> on_cpu;
  return on_cpu;
}

// Each iteration sleeps `seconds` of wall time beside the process (a session
// that waits); the counter cpu_percent_of_core is the CPU the process used
// over that time.
inline void CpuWhileWaiting(benchmark::State& state, pid_t pid, int seconds) {
  double cpu_seconds = 0, wall_seconds = 0;
  for (auto _ : state) {
    uint64_t cpu0 = CpuNanos(pid);
    auto t0 = Clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    uint64_t cpu1 = CpuNanos(pid);
    double wall = Seconds(Clock::now() - t0);
    cpu_seconds += static_cast<double>(cpu1 - cpu0) * 1e-9;
    wall_seconds += wall;
    state.SetIterationTime(wall);
  }
  state.counters["cpu_percent_of_core"] = 100.0 * cpu_seconds / wall_seconds;
}

// The process's proportional set size, in kilobytes.
inline uint64_t PssKb(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/smaps_rollup");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("Pss:", 0) == 0) return std::strtoull(line.c_str() + 4, nullptr, 10);
  }
  return 0;
}

// The p-th percentile (0..100) of the values (sorted in place).
inline double Percentile(std::vector<double>& v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  size_t i = static_cast<size_t>(p / 100.0 * static_cast<double>(v.size() - 1) + 0.5);
  return v[std::min(i, v.size() - 1)];
}

// The environment of a session of node `node` whose COM1 is `com1`.
inline std::vector<std::string> DoorEnv(const std::string& root, const std::string& com1,
                                        const std::vector<std::string>& more = {}) {
  std::vector<std::string> env = {"VANTOREL_DRIVE_C=" + root, "SYSTEM=C:\\BBS\\",
                                  "VANTOREL_CONSOLE=none", "VANTOREL_COM1=" + com1,
                                  "PATH=/usr/bin:/bin"};
  env.insert(env.end(), more.begin(), more.end());
  return env;
}

inline std::string Door() { return ProgramDir() + "/vantorel-fossil"; }

// What the paging screen shows once the door waits for the reason.
constexpr const char* kWaitingText = "WAiTiNG FOR iNPUT";

}  // namespace benchnode
