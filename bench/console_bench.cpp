// What the local console on a Unix socket costs. The real vantorel-fossil on
// the real clock, its caller on tcp-listen saying nothing: the CPU used per
// second of wall time while the door waits at its prompt, with
// VANTOREL_CONSOLE=none and with listen: and nobody attached. A full screen
// change reaching an attached viewer (the door's console server in this
// process, changes back to back, so that the drawing interval holds some of
// them back). And a key from an attached vantorel-console to the door's echo
// on the caller's link, next to the same key typed in the terminal view.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/host/console/console_protocol.h"
#include "platform/host/console/console_server.h"
#include "platform/host/view/view_curses.h"
#include "tests/support/link_test_io.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace host::console;

std::string ProgramDir() {
  if (const char* bin = std::getenv("VANTOREL_BIN")) return bin;
  char path[4096];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return ".";
  std::string self(path, static_cast<size_t>(n));
  return self.substr(0, self.rfind('/'));
}

uint64_t CpuNanos(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/schedstat");
  uint64_t on_cpu = 0;
  in >> on_cpu;
  return on_cpu;
}

bool ReadUntil(int fd, const std::string& text, std::string* got, int seconds = 20) {
  const auto deadline = Clock::now() + std::chrono::seconds(seconds);
  char buf[4096];
  while (got->find(text) == std::string::npos) {
    if (Clock::now() > deadline) return false;
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) return false;
    got->append(buf, static_cast<size_t>(n));
  }
  return true;
}

// One node of the door, made by the sample BBS script, waiting for its
// caller's reason. `console`: the VANTOREL_CONSOLE value.
class DoorSession {
 public:
  bool Start(const std::string& console_kind) {
    char dir[] = "/tmp/vantorel-console-bench.XXXXXX";
    if (!mkdtemp(dir)) return false;
    root_ = dir;
    const std::string source = ProgramDir() + "/../..";
    const std::string make = source + "/scripts/make-sample-bbs '" + root_ +
                             "/bbs' --local off --com 1 --rate 2400 --pager-tones off >/dev/null";
    if (std::system(make.c_str()) != 0) return false;
    socket_path_ = root_ + "/node1.sock";
    std::string console = console_kind;
    if (console_kind == "listen") console = "listen:" + socket_path_;
    if (console_kind == "tty") {
      if (openpty(&master_, &slave_, nullptr, nullptr, nullptr) != 0) return false;
      console = ttyname(slave_);
    }
    const int port = linktest::FreePort();
    const std::string program = ProgramDir() + "/vantorel-fossil";
    std::vector<std::string> env = {"VANTOREL_DRIVE_C=" + root_ + "/bbs", "SYSTEM=C:\\BBS\\",
                                    "VANTOREL_CONSOLE=" + console, "TERM=xterm", "LANG=C.UTF-8",
                                    "VANTOREL_COM1=tcp-listen:127.0.0.1:" + std::to_string(port),
                                    "PATH=/usr/bin:/bin"};
    pid_ = fork();
    if (pid_ == 0) {
      std::vector<char*> envp;
      for (std::string& e : env) envp.push_back(e.data());
      envp.push_back(nullptr);
      if (chdir((root_ + "/bbs/BBS/PAGER").c_str()) != 0) _exit(127);
      const int null = open("/dev/null", O_RDWR);
      dup2(null, 0);
      dup2(null, 1);
      char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>("1"), nullptr};
      execve(program.c_str(), argv, envp.data());
      _exit(127);
    }
    caller_ = linktest::Dial(port, 400, 25000);
    if (caller_ < 0) return false;
    std::string seen;
    if (master_ >= 0) DrainTerminal();
    return ReadUntil(caller_, "WAiTiNG FOR iNPUT", &seen);
  }
  // Keeps the terminal view's output from filling the pseudo-terminal.
  void DrainTerminal() {
    if (master_ < 0) return;
    char buf[65536];
    while (true) {
      pollfd p{master_, POLLIN, 0};
      if (poll(&p, 1, 0) <= 0) return;
      if (read(master_, buf, sizeof buf) <= 0) return;
    }
  }
  ~DoorSession() {
    if (caller_ >= 0) close(caller_);
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) close(master_);
    if (slave_ >= 0) close(slave_);
    if (!root_.empty()) std::system(("rm -rf '" + root_ + "'").c_str());
  }
  pid_t pid() const { return pid_; }
  int caller() const { return caller_; }
  int terminal() const { return master_; }
  const std::string& socket_path() const { return socket_path_; }

 private:
  std::string root_, socket_path_;
  pid_t pid_ = -1;
  int caller_ = -1;
  int master_ = -1, slave_ = -1;
};

int ConnectViewer(const std::string& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    close(fd);
    return -1;
  }
  std::string wire;
  AppendFrame(wire, kView);
  if (write(fd, wire.data(), wire.size()) != static_cast<ssize_t>(wire.size())) {
    close(fd);
    return -1;
  }
  return fd;
}

// Arg 0: VANTOREL_CONSOLE=none; 1: listen: with nobody attached.
void BM_WaitingCpu(benchmark::State& state) {
  DoorSession session;
  if (!session.Start(state.range(0) == 0 ? "none" : "listen")) {
    state.SkipWithError("the program did not start a session");
    return;
  }
  state.SetLabel(state.range(0) == 0 ? "none" : "listen, nobody attached");
  double cpu = 0, wall = 0;
  for (auto _ : state) {
    const uint64_t c0 = CpuNanos(session.pid());
    const auto t0 = Clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const double w = std::chrono::duration<double>(Clock::now() - t0).count();
    cpu += static_cast<double>(CpuNanos(session.pid()) - c0) * 1e-9;
    wall += w;
    state.SetIterationTime(w);
  }
  state.counters["cpu_percent_of_core"] = 100.0 * cpu / wall;
}
BENCHMARK(BM_WaitingCpu)->Arg(0)->Arg(1)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

// A whole screen of changed cells, from ScreenChanged to the viewer holding
// every cell of it. Arg 0: one change after another without pause (each
// waits for the drawing interval); 1: changes a little more than a drawing
// interval apart (each goes at once).
void BM_FullScreenToViewer(benchmark::State& state) {
  const bool spaced = state.range(0) == 1;
  state.SetLabel(spaced ? "changes 40 ms apart" : "changes back to back");
  char dir[] = "/tmp/vantorel-console-frame.XXXXXX";
  if (!mkdtemp(dir)) return;
  const std::string path = std::string(dir) + "/node1.sock";
  std::vector<uint8_t> cells(25 * 160, 0x07);
  ServerOptions options;
  options.path = path;
  options.screen = [&] { return pc::ScreenState{25, 1, 1, true, 6, 7, cells.data()}; };
  std::string error;
  auto server = ConsoleServer::Listen(options, &error);
  const int fd = server != nullptr ? ConnectViewer(path) : -1;
  if (fd < 0) {
    state.SkipWithError("no console server");
    return;
  }
  FrameReader reader;
  int rows = 0;
  std::vector<uint8_t> shown;
  auto serve_until_shown = [&] {
    char buf[65536];
    while (shown != cells) {
      server->Service();
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, 1) <= 0) continue;
      const ssize_t n = read(fd, buf, sizeof buf);
      if (n <= 0) return false;
      reader.Add(buf, static_cast<size_t>(n));
      Frame f;
      while (reader.Next(&f))
        if (f.type == kScreen) ApplyScreen(f.payload, &rows, &shown);
    }
    return true;
  };
  serve_until_shown();
  double worst = 0;
  uint8_t fill = 0;
  for (auto _ : state) {
    if (spaced) {
      state.PauseTiming();
      std::this_thread::sleep_for(std::chrono::milliseconds(40));
      state.ResumeTiming();
    }
    ++fill;
    for (size_t i = 0; i < cells.size(); i += 2) cells[i] = static_cast<uint8_t>(fill + i / 2);
    const auto t0 = Clock::now();
    server->ScreenChanged();
    if (!serve_until_shown()) {
      state.SkipWithError("viewer lost");
      return;
    }
    const double d = std::chrono::duration<double>(Clock::now() - t0).count();
    worst = std::max(worst, d);
    state.SetIterationTime(d);
  }
  state.counters["worst_us"] = worst * 1e6;
  state.counters["frame_interval_us"] = static_cast<double>(host::kDrawIntervalUs);
  close(fd);
  server.reset();
  rmdir(dir);
}
BENCHMARK(BM_FullScreenToViewer)->Arg(0)->Arg(1)->Iterations(100)->UseManualTime()->Unit(benchmark::kMicrosecond);

// A key typed locally and its echo on the caller's link; then Backspace and
// its erasure, so the reason field never fills. Arg 0: from an attached
// console over the socket; 1: from the terminal view (a pseudo-terminal).
void BM_LocalKeyToCallerEcho(benchmark::State& state) {
  const bool view = state.range(0) == 1;
  DoorSession session;
  if (!session.Start(view ? "tty" : "listen")) {
    state.SkipWithError("the program did not start a session");
    return;
  }
  state.SetLabel(view ? "terminal view" : "attached console");
  int console = -1;
  if (!view) {
    console = ConnectViewer(session.socket_path());
    if (console < 0) {
      state.SkipWithError("cannot attach");
      return;
    }
  }
  std::thread drain;
  bool stop = false;
  // What the door sends its console is read off on the side, as a console
  // would.
  const int out = view ? session.terminal() : console;
  drain = std::thread([&] {
    char buf[65536];
    while (!stop) {
      pollfd p{out, POLLIN, 0};
      if (poll(&p, 1, 50) > 0 && read(out, buf, sizeof buf) <= 0) return;
    }
  });
  auto type = [&](uint8_t ch, uint8_t scan) {
    if (view) return write(session.terminal(), &ch, 1) == 1;
    std::string key, wire;
    PutU16(key, static_cast<uint16_t>(scan << 8 | ch));
    AppendFrame(wire, kKey, key);
    return write(console, wire.data(), wire.size()) == static_cast<ssize_t>(wire.size());
  };
  const int fd = session.caller();
  double worst = 0;
  char buf[4096];
  for (auto _ : state) {
    const uint8_t chars[] = {'x', 8};
    const uint8_t scans[] = {0x2D, 0x0E};
    const char* echoes[] = {"x", "\b \b"};
    double both = 0;
    for (int k = 0; k < 2; ++k) {
      const auto t0 = Clock::now();
      if (!type(chars[k], scans[k])) {
        state.SkipWithError("cannot type");
        break;
      }
      std::string got;
      while (got.find(echoes[k]) == std::string::npos) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 5000) <= 0) break;
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0) break;
        got.append(buf, static_cast<size_t>(n));
      }
      const double d = std::chrono::duration<double>(Clock::now() - t0).count();
      both += d;
      worst = std::max(worst, d);
    }
    state.SetIterationTime(both / 2);
  }
  stop = true;
  drain.join();
  if (console >= 0) close(console);
  state.counters["worst_us"] = worst * 1e6;
}
BENCHMARK(BM_LocalKeyToCallerEcho)->Arg(0)->Arg(1)->Iterations(200)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
