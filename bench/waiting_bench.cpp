// What waiting costs, and how fast a key comes back. A vantorel-fossil
// session on the real clock, at the reason prompt, whose caller types
// nothing: the CPU the program uses per second of wall time. The same caller
// typing keys back to back (each key sent as soon as the echo of the one
// before it has come): the delay from a key to its echo, on each kind of
// link, paced and unpaced, with `cat` on the same kind of link beside it
// (a plain process that echoes). And the host side alone: a byte arriving
// on a link's socket to the link handing it over.
//
// The program is found next to this benchmark (or in $VANTOREL_BIN).
#include <benchmark/benchmark.h>
#include <sys/socket.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_support.h"
#include "platform/host/event_loop.h"
#include "platform/host/link/link_fd.h"
#include "platform/host/link/link_pipeline.h"
#include "tests/support/link_test_io.h"

namespace {

using benchnode::Clock;
using benchnode::Seconds;

// How the caller reaches the program.
enum class Line { Socketpair, TcpListen };

struct LinkCase {
  Line line;
  std::string options;  // after the link: ",telnet", ",pace,rate=115200"
  std::string program = "vantorel-fossil";
};

// One session of the door, or of a plain `cat` on the same kind of link.
class Session {
 public:
  bool StartDoor(const LinkCase& c) {
    benchnode::MakeNode(dir_.path());
    std::string com1;
    int line = -1;
    if (c.line == Line::Socketpair) {
      if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv_) != 0) return false;
      com1 = "fd:3" + c.options;
      line = sv_[1];
    } else {
      port_ = linktest::FreePort();
      com1 = "tcp-listen:127.0.0.1:" + std::to_string(port_) + c.options;
    }
    pid_ = benchnode::Spawn({benchnode::ProgramDir() + "/" + c.program, "1"},
                            benchnode::DoorEnv(dir_.path(), com1), dir_.path() + "/BBS/PAGER", line);
    if (!Connect(c.line)) return false;
    std::string seen;
    if (!benchnode::ReadUntil(caller_, benchnode::kWaitingText, &seen)) return false;
    benchnode::DrainQuiet(caller_);
    return true;
  }

  bool StartCat(Line kind) {
    if (kind == Line::Socketpair) {
      if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv_) != 0) return false;
      pid_ = benchnode::Spawn({"/bin/cat"}, {"PATH=/usr/bin:/bin"}, "", sv_[1], true);
    } else {
      port_ = linktest::FreePort();
      // socat hands the accepted socket to cat as its standard input and output.
      pid_ = benchnode::Spawn({"/usr/bin/socat",
                               "TCP-LISTEN:" + std::to_string(port_) + ",bind=127.0.0.1,reuseaddr",
                               "EXEC:/bin/cat,nofork"},
                              {"PATH=/usr/bin:/bin"}, "", -1);
    }
    if (!Connect(kind)) return false;
    benchnode::DrainQuiet(caller_);  // until cat waits
    return true;
  }

  ~Session() {
    if (caller_ >= 0 && caller_ != sv_[0]) close(caller_);
    if (sv_[0] >= 0) close(sv_[0]);
    if (sv_[1] >= 0) close(sv_[1]);
    benchnode::Stop(pid_);
  }
  pid_t pid() const { return pid_; }
  int caller() const { return caller_; }

 private:
  bool Connect(Line kind) {
    if (kind == Line::Socketpair) {
      close(sv_[1]);
      sv_[1] = -1;
      caller_ = sv_[0];
    } else {
      caller_ = linktest::Dial(port_, 400, 25000);
    }
    return caller_ >= 0;
  }

  benchnode::TempDir dir_;
  int sv_[2] = {-1, -1};
  int port_ = -1;
  pid_t pid_ = -1;
  int caller_ = -1;
};

// Thirty seconds: a waiting session wakes only when it has something due.
void BM_WaitingSessionCpu(benchmark::State& state, std::string program) {
  Session session;
  if (!session.StartDoor({Line::TcpListen, "", program})) {
    state.SkipWithError("the program did not start a session");
    return;
  }
  benchnode::CpuWhileWaiting(state, session.pid(), 2);
}
BENCHMARK_CAPTURE(BM_WaitingSessionCpu, fossil, std::string("vantorel-fossil"))
    ->Iterations(15)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_WaitingSessionCpu, uart, std::string("vantorel-uart"))
    ->Iterations(15)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_WaitingCatCpu(benchmark::State& state) {
  Session session;
  if (!session.StartCat(Line::Socketpair)) {
    state.SkipWithError("cat did not start");
    return;
  }
  benchnode::CpuWhileWaiting(state, session.pid(), 2);
}
BENCHMARK(BM_WaitingCatCpu)->Iterations(15)->UseManualTime()->Unit(benchmark::kMillisecond);

constexpr int kKeys = 3000;

// Keys back to back: a key and its echo, then Backspace and its erasure (for
// the door, whose reason field would fill), each sent once the echo before
// it has come. p50, p99 and the worst of all keys.
void KeysBackToBack(benchmark::State& state, Session& session, bool door) {
  const int fd = session.caller();
  std::vector<double> delays;
  delays.reserve(kKeys);
  for (auto _ : state) {
    const char* keys[] = {"x", "\b"};
    const char* echoes[] = {"x", door ? "\b \b \b \b" : "\b"};
    for (int i = 0; i < kKeys; ++i) {
      const int k = i % 2;
      auto t0 = Clock::now();
      if (const char* fault = benchnode::KeyAndEcho(fd, keys[k], echoes[k])) {
        state.SkipWithError(fault);
        return;
      }
      delays.push_back(Seconds(Clock::now() - t0));
    }
    double total = 0;
    for (double d : delays) total += d;
    state.SetIterationTime(total / static_cast<double>(delays.size()));
  }
  state.counters["p50_us"] = benchnode::Percentile(delays, 50) * 1e6;
  state.counters["p99_us"] = benchnode::Percentile(delays, 99) * 1e6;
  state.counters["max_us"] = benchnode::Percentile(delays, 100) * 1e6;
}

void BM_KeyToEcho(benchmark::State& state, LinkCase c) {
  Session session;
  if (!session.StartDoor(c)) {
    state.SkipWithError("the program did not start a session");
    return;
  }
  KeysBackToBack(state, session, true);
}
BENCHMARK_CAPTURE(BM_KeyToEcho, socketpair, LinkCase{Line::Socketpair, ""})
    ->Iterations(1)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_KeyToEcho, tcp_listen, LinkCase{Line::TcpListen, ""})
    ->Iterations(1)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_KeyToEcho, tcp_listen_telnet, LinkCase{Line::TcpListen, ",telnet"})
    ->Iterations(1)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_KeyToEcho, tcp_listen_telnet_utf8, LinkCase{Line::TcpListen, ",telnet,utf8"})
    ->Iterations(1)->UseManualTime()->Unit(benchmark::kMicrosecond);
// Paced: the key and its echo each take their character time on the line
// (87 microseconds at 115200 bit/s, 1042 at 9600).
BENCHMARK_CAPTURE(BM_KeyToEcho, tcp_listen_telnet_paced_115200,
                  LinkCase{Line::TcpListen, ",telnet,pace,rate=115200"})
    ->Iterations(1)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_KeyToEcho, socketpair_paced_9600, LinkCase{Line::Socketpair, ",pace,rate=9600"})
    ->Iterations(1)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_KeyToEcho, uart_tcp_listen_telnet,
                  LinkCase{Line::TcpListen, ",telnet", "vantorel-uart"})
    ->Iterations(1)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_CatKeyToEcho(benchmark::State& state, Line kind) {
  Session session;
  if (!session.StartCat(kind)) {
    state.SkipWithError("cat did not start");
    return;
  }
  KeysBackToBack(state, session, false);
}
BENCHMARK_CAPTURE(BM_CatKeyToEcho, socketpair, Line::Socketpair)
    ->Iterations(1)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_CatKeyToEcho, tcp_listen, Line::TcpListen)
    ->Iterations(1)->UseManualTime()->Unit(benchmark::kMicrosecond);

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
    state.SetIterationTime(Seconds(got - sent));
  }
  link.reset();
  close(sv[0]);
  close(sv[1]);
}
BENCHMARK(BM_LinkWakeToRead)->Iterations(2000)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
