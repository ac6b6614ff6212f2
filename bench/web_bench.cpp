// What the web console costs and how quickly it answers, beside
// vantorel-console in the same run. Real vantorel-fossil doors on the real
// clock with their consoles on sockets, a real vantorel-web, and a browser's
// side of the WebSocket (Boost.Beast, reading the page's messages as the
// page does):
// - a page's start (the caller's Enter after the reason) to the list
//   message that shows it PAGING, and to vantorel-console --watch drawing it;
// - a key sent by the browser to its echo on the caller's link, and the same
//   key typed into an attached vantorel-console;
// - 250 doors waiting, vantorel-web watching them all with one browser
//   connected: its CPU, its wake-ups (context switches) and its RSS while
//   nothing changes.
#include <utility>  // before Asio, whose awaitable.hpp needs std::exchange
#include <benchmark/benchmark.h>
#include <poll.h>
#include <pty.h>
#include <sys/resource.h>

#include <atomic>
#include <deque>
#include <functional>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <mutex>
#include <nlohmann/json.hpp>
#include <utility>

#include "bench/bench_support.h"
#include "tests/support/link_test_io.h"

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using benchnode::Clock;
using benchnode::Seconds;
using nlohmann::json;

// The login body in WebConsole::Start carries this same password form-encoded, where a plus sign
// stands for the space, so the two must change together.
constexpr const char* kPassword = "bench password";

// The door listens for consoles at `socket`. Its directory is what vantorel-web and
// `vantorel-console --watch` are given, while an attaching vantorel-console gets the socket's own
// path.
std::vector<std::string> DoorEnv(const std::string& root, const std::string& com1, const std::string& socket) {
  return {"VANTOREL_DRIVE_C=" + root, "SYSTEM=C:\\BBS\\", "VANTOREL_CONSOLE=listen:" + socket,
          "VANTOREL_COM1=" + com1, "PATH=/usr/bin:/bin"};
}

// vantorel-web on a free port watching `sockets`, the sysop's password set.
struct WebConsole {
  pid_t pid = -1;
  int port = 0;
  std::string cookie;
  // The steps depend on their order: the password is stored in `state` before the server starts on
  // that directory, and the login needs the server listening. On success `cookie` holds what
  // Browser::Open needs for its handshake.
  bool Start(const std::string& state, const std::string& sockets) {
    const std::string web = benchnode::ProgramDir() + "/vantorel-web";
    // The password goes in on standard input. The single quotes keep its space intact for the
    // shell, so neither the password nor a path used here may itself contain a single quote.
    const std::string set = "printf '%s\\n' '" + std::string(kPassword) + "' | '" + web + "' --state '" + state +
                            "' --set-password 2>/dev/null";
    if (std::system(set.c_str()) != 0) return false;
    port = linktest::FreePort();
    const std::string base = "http://127.0.0.1:" + std::to_string(port);
    pid = benchnode::Spawn({web, "--state", state, "--console-dir", sockets, "--listen",
                            "127.0.0.1:" + std::to_string(port), "--url", base, "--config", "/dev/null"},
                           {"PATH=/usr/bin:/bin"}, "", -1);
    // The Asio connect below tries once, so this connection first makes sure that the server is
    // already listening. It is closed at once and carries no request.
    const int probe = linktest::Dial(port, 400, 25000);
    if (probe < 0) return false;
    close(probe);
    // The login, as the page's form sends it.
    asio::io_context io;
    tcp::socket s(io);
    s.connect({asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)});
    http::request<http::string_body> req{http::verb::post, "/login", 11};
    req.set(http::field::host, "127.0.0.1:" + std::to_string(port));
    req.set(http::field::content_type, "application/x-www-form-urlencoded");
    req.body() = "password=bench+password";
    req.prepare_payload();
    http::write(s, req);
    beast::flat_buffer b;
    http::response<http::string_body> res;
    http::read(s, b, res);
    auto c = res.find(http::field::set_cookie);
    if (c == res.end()) return false;
    // Keeps only the name and value: `sid=abc; Path=/` becomes `sid=abc`. With no semicolon, find
    // gives npos and substr keeps the whole text.
    cookie = std::string(c->value().substr(0, c->value().find(';')));
    return true;
  }
  ~WebConsole() { benchnode::Stop(pid); }
};

// The browser's side of the WebSocket: messages are read on a thread of
// its own as they come; `Wait` waits for one that matches.
class Browser {
 public:
  // Connecting and the handshake are done synchronously on the calling thread. Only then does the
  // reader thread start, and from there on `ws_` is used only by handlers running in `io_`, so it
  // needs no lock.
  bool Open(const WebConsole& web) {
    try {
      tcp::socket s(io_);
      s.connect({asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(web.port)});
      // Otherwise a small frame could be held back while earlier data is unacknowledged, and that
      // wait would be counted in the key's delay.
      s.set_option(tcp::no_delay(true));  // as browsers do
      ws_ = std::make_unique<websocket::stream<tcp::socket>>(std::move(s));
      const std::string origin = "http://127.0.0.1:" + std::to_string(web.port);
      const std::string cookie = web.cookie;
      // The decorator runs while the handshake request is built and adds the two headers: the
      // origin matches the `--url` given to vantorel-web, and the cookie is the one from the
      // login.
      ws_->set_option(websocket::stream_base::decorator([origin, cookie](websocket::request_type& r) {
        r.set(http::field::origin, origin);
        r.set(http::field::cookie, cookie);
      }));
      ws_->handshake("127.0.0.1:" + std::to_string(web.port), "/ws");
    } catch (const std::exception&) {
      return false;
    }
    Read();
    thread_ = std::thread([this] { io_.run(); });
    return true;
  }
  ~Browser() {
    // The close is posted so that the socket is touched on the thread that uses it. It makes the
    // pending read end with an error, which stops the read loop; with the work guard gone too,
    // run() returns and the join can finish. If Open failed there is no thread, so this handler
    // never runs and a null `ws_` is not reached.
    asio::post(io_, [this] {
      beast::error_code ec;
      ws_->next_layer().close(ec);
    });
    work_.reset();
    if (thread_.joinable()) thread_.join();
  }
  void Send(const std::string& text) {
    asio::post(io_, [this, text] {
      // A WebSocket stream allows one asynchronous write at a time. Only a push onto an empty
      // queue starts one; later texts are sent by the completion handler in WriteNext.
      pending_.push_back(text);
      if (pending_.size() == 1) WriteNext();
    });
  }
  // The time the first message after `since` for which `match` holds came.
  bool Wait(const std::function<bool(const json&)>& match, Clock::time_point since, Clock::time_point* when,
            double seconds = 20) {
    const auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
    while (Clock::now() < deadline) {
      {
        std::lock_guard<std::mutex> lock(mutex_);
        // `seen_` carries over between calls, so each message is looked at once, and those passed
        // over are gone for later waits as well. A caller must therefore wait for events in the
        // order in which they arrive.
        for (; seen_ < got_.size(); ++seen_) {
          if (got_[seen_].first < since) continue;
          if (match(got_[seen_].second)) {
            *when = got_[seen_].first;
            ++seen_;
            return true;
          }
        }
      }
      // The polling step does not blur the result, because `when` is the arrival time noted by the
      // reader thread and not the moment the match is found here.
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return false;
  }

 private:
  void Read() {
    ws_->async_read(in_, [this](beast::error_code ec, size_t) {
      if (ec) return;
      // Taken before parsing, so that the cost of decoding a long list is not counted as the
      // server's delay.
      const auto now = Clock::now();
      // With exceptions off, text that is not JSON gives a discarded value instead of throwing
      // inside the handler.
      json m = json::parse(beast::buffers_to_string(in_.data()), nullptr, false);
      in_.consume(in_.size());
      {
        std::lock_guard<std::mutex> lock(mutex_);
        got_.emplace_back(now, std::move(m));
      }
      Read();
    });
  }
  void WriteNext() {
    ws_->text(true);
    // The buffer only refers to the string at the front of the queue, so that string stays there
    // until the write completes. Pushing onto the back of a deque does not move it.
    ws_->async_write(asio::buffer(pending_.front()), [this](beast::error_code ec, size_t) {
      pending_.pop_front();
      if (!ec && !pending_.empty()) WriteNext();
    });
  }
  asio::io_context io_;
  asio::executor_work_guard<asio::io_context::executor_type> work_{io_.get_executor()};
  std::unique_ptr<websocket::stream<tcp::socket>> ws_;
  beast::flat_buffer in_;
  std::deque<std::string> pending_;
  std::thread thread_;
  std::mutex mutex_;
  std::vector<std::pair<Clock::time_point, json>> got_;
  size_t seen_ = 0;
};

// vantorel-console in a pseudo-terminal, its output read on a thread of its
// own; `Wait` finds a text in what it drew after a moment.
class ConsoleInPty {
 public:
  bool Start(const std::vector<std::string>& args) {
    // The child gets the pseudo-terminal as its standard input, output and error. Start returns
    // true even if the exec then fails; the caller learns of that when Wait runs out of time.
    pid_ = forkpty(&master_, nullptr, nullptr, nullptr);
    if (pid_ < 0) return false;
    if (pid_ == 0) {
      // 26 rows by 80 columns. The child sets the size before the exec, so the program finds it
      // from its first look at the terminal, however late the parent gets to its own call.
      winsize ws{26, 80, 0, 0};
      ioctl(0, TIOCSWINSZ, &ws);
      std::vector<std::string> a = args;
      a.insert(a.begin(), benchnode::ProgramDir() + "/vantorel-console");
      std::vector<char*> argv;
      // These pointers lead into the strings of `a`, which must not change or go away before
      // execve.
      for (auto& s : a) argv.push_back(s.data());
      argv.push_back(nullptr);
      char term[] = "TERM=xterm", lang[] = "LANG=C.UTF-8", path[] = "PATH=/usr/bin:/bin";
      char* env[] = {term, lang, path, nullptr};
      execve(argv[0], argv.data(), env);
      // Leaves without running the exit handlers or flushing the stdio buffers copied from the
      // benchmark process.
      _exit(127);
    }
    winsize ws{26, 80, 0, 0};
    ioctl(master_, TIOCSWINSZ, &ws);
    thread_ = std::thread([this] {
      char buf[65536];
      while (!stop_) {
        pollfd p{master_, POLLIN, 0};
        // The timeout lets the thread notice `stop_` within about 50 ms even when the console
        // draws nothing.
        if (poll(&p, 1, 50) <= 0) continue;
        const ssize_t n = read(master_, buf, sizeof buf);
        if (n <= 0) return;
        std::lock_guard<std::mutex> lock(mutex_);
        chunks_.emplace_back(Clock::now(), std::string(buf, static_cast<size_t>(n)));
      }
    });
    return true;
  }
  ~ConsoleInPty() {
    // The thread is joined before `master_` is closed, so it cannot poll or read a descriptor that
    // is closed or already reused.
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    benchnode::Stop(pid_);
    if (master_ >= 0) close(master_);
  }
  bool Type(const std::string& bytes) { return write(master_, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()); }
  bool Wait(const std::string& text, Clock::time_point since, Clock::time_point* when, double seconds = 20) {
    const auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
    while (Clock::now() < deadline) {
      {
        std::lock_guard<std::mutex> lock(mutex_);
        // A text may be split over two reads, such as "PAG" and "ING", so the chunks are joined
        // before searching, and `when` is the time of the chunk that completes it. Nothing is
        // consumed: each call searches again from `since`. The text must stand unbroken in the raw
        // output, with no escape sequence inside it.
        std::string joined;
        for (const auto& [t, s] : chunks_) {
          if (t < since) continue;
          joined += s;
          if (joined.find(text) != std::string::npos) {
            *when = t;
            return true;
          }
        }
      }
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return false;
  }

 private:
  pid_t pid_ = -1;
  int master_ = -1;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::mutex mutex_;
  std::vector<std::pair<Clock::time_point, std::string>> chunks_;
};

// One door of node 1 on the real clock, its caller on tcp-listen, waiting
// for the reason; pages without tones.
struct OneDoor {
  benchnode::TempDir dir;
  pid_t pid = -1;
  int caller = -1;
  std::string sockets, socket;
  // Returns once the door has shown its waiting message to the caller. The `state` directory is
  // not used by the door; it is made here for a vantorel-web started beside it.
  bool Start() {
    sockets = dir.path() + "/sock";
    mkdir(sockets.c_str(), 0700);
    mkdir((dir.path() + "/state").c_str(), 0700);
    socket = sockets + "/node1.sock";
    benchnode::MakeNode(dir.path());
    const int port = linktest::FreePort();
    pid = benchnode::Spawn({benchnode::Door(), "1"}, DoorEnv(dir.path(), "tcp-listen:127.0.0.1:" + std::to_string(port), socket),
                           dir.path() + "/BBS/PAGER", -1);
    caller = linktest::Dial(port, 400, 25000);
    std::string seen;
    return caller >= 0 && benchnode::ReadUntil(caller, benchnode::kWaitingText, &seen);
  }
  ~OneDoor() {
    if (caller >= 0) close(caller);
    benchnode::Stop(pid);
  }
};

bool IsPaging(const json& m) {
  // The object test comes first because value() throws on anything else, including the discarded
  // value that Browser stores for text it cannot parse.
  if (!m.is_object() || m.value("t", "") != "list") return false;
  for (const auto& n : m["nodes"])
    if (n.value("state", 0) == 2) return true;
  return false;
}
bool IsWaiting(const json& m) {
  if (!m.is_object() || m.value("t", "") != "list") return false;
  for (const auto& n : m["nodes"])
    if (n.value("state", 0) == 1) return true;
  return false;
}

void BM_PageToList(benchmark::State& state) {
  // Destruction runs in reverse, so the console and the browser go before vantorel-web, and the
  // door goes last.
  OneDoor door;
  WebConsole web;
  Browser browser;
  ConsoleInPty console;
  if (!door.Start() || !web.Start(door.dir.path() + "/state", door.sockets) || !browser.Open(web) ||
      !console.Start({"--watch", door.sockets})) {
    state.SkipWithError("cannot start the door, vantorel-web, the browser or vantorel-console");
    return;
  }
  Clock::time_point when;
  // A zero time accepts messages and drawing that came before the call.
  if (!browser.Wait(IsWaiting, Clock::time_point{}, &when) || !console.Wait("waiting for the reason", {}, &when)) {
    state.SkipWithError("the node is not listed");
    return;
  }
  std::vector<double> web_ms, console_ms;
  for (auto _ : state) {
    // This pause lies before `t0` and is not timed.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const auto t0 = Clock::now();
    if (write(door.caller, "r\r", 2) != 2) break;
    Clock::time_point shown_web, shown_console;
    // Waiting for one and then the other does not add to the second figure, since both times were
    // noted by the reader threads as the data came.
    if (!browser.Wait(IsPaging, t0, &shown_web) || !console.Wait("PAGING", t0, &shown_console)) {
      state.SkipWithError("the page was not shown");
      return;
    }
    web_ms.push_back(Seconds(shown_web - t0) * 1e3);
    console_ms.push_back(Seconds(shown_console - t0) * 1e3);
    state.SetIterationTime(Seconds(shown_web - t0));
    // The page runs out (34 steps without tones), then another page.
    std::string seen;
    // Brings the door back to its prompt for the next round. The browser has already moved past
    // the PAGING list, so this matches only a waiting list that came after it, although `t0` is
    // earlier.
    if (!benchnode::ReadUntil(door.caller, "UNAVAiLABLE", &seen, 30) || write(door.caller, "A\r", 2) != 2 ||
        !benchnode::ReadUntil(door.caller, benchnode::kWaitingText, &seen, 30) ||
        !browser.Wait(IsWaiting, t0, &when)) {
      state.SkipWithError("no second page");
      return;
    }
  }
  state.counters["web_median_ms"] = benchnode::Percentile(web_ms, 50);
  state.counters["web_max_ms"] = benchnode::Percentile(web_ms, 100);
  state.counters["console_median_ms"] = benchnode::Percentile(console_ms, 50);
  state.counters["console_max_ms"] = benchnode::Percentile(console_ms, 100);
}
BENCHMARK(BM_PageToList)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);

// Arg 0: the key from the browser over the WebSocket; 1: typed into an
// attached vantorel-console.
void BM_KeyToCaller(benchmark::State& state) {
  const bool web_side = state.range(0) == 0;
  state.SetLabel(web_side ? "vantorel-web" : "vantorel-console");
  OneDoor door;
  WebConsole web;
  Browser browser;
  ConsoleInPty console;
  if (!door.Start()) {
    state.SkipWithError("no door");
    return;
  }
  Clock::time_point when;
  if (web_side) {
    if (!web.Start(door.dir.path() + "/state", door.sockets) || !browser.Open(web)) {
      state.SkipWithError("no vantorel-web");
      return;
    }
    browser.Wait(IsWaiting, {}, &when);
    browser.Send(R"({"t":"attach","node":1})");
    // The screen message shows that the attach was answered, so no key is sent and timed before
    // that.
    if (!browser.Wait([](const json& m) { return m.value("t", "") == "screen"; }, {}, &when)) {
      state.SkipWithError("not attached");
      return;
    }
  } else if (!console.Start({door.socket}) || !console.Wait("WAiTiNG", {}, &when)) {
    state.SkipWithError("no vantorel-console");
    return;
  }
  std::vector<double> us;
  for (auto _ : state) {
    // At a fast typist's pace (vantorel-web takes at most 100 keys a second
    // after a burst of 200); only the key's way is timed.
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
    // The three arrays run in step: entry 1 is Backspace as a JSON key message, as the byte a
    // terminal sends, and as the erasure the caller sees. Each round thus leaves the reason field
    // as it found it.
    const char* keys_web[] = {R"({"t":"text","s":"x"})", R"({"t":"key","k":"Backspace"})"};
    const char* keys_console[] = {"x", "\x7f"};
    const char* echoes[] = {"x", "\b \b"};
    double both = 0;
    for (int k = 0; k < 2; ++k) {
      // The browser's time includes handing the text to the Asio thread, as Send only posts it.
      const auto t0 = Clock::now();
      if (web_side)
        browser.Send(keys_web[k]);
      else
        console.Type(keys_console[k]);
      std::string got;
      if (!benchnode::ReadUntil(door.caller, echoes[k], &got, 5)) {
        state.SkipWithError("no echo");
        return;
      }
      const double d = Seconds(Clock::now() - t0);
      us.push_back(d * 1e6);
      both += d;
    }
    // The mean of the two keys: 400 and 600 microseconds give 500. The counters below use the
    // single values instead, so 200 rounds give 400 samples.
    state.SetIterationTime(both / 2);
  }
  state.counters["median_us"] = benchnode::Percentile(us, 50);
  state.counters["p99_us"] = benchnode::Percentile(us, 99);
  state.counters["max_us"] = benchnode::Percentile(us, 100);
}
BENCHMARK(BM_KeyToCaller)->Arg(0)->Arg(1)->Iterations(200)->UseManualTime()->Unit(benchmark::kMicrosecond);

// Matching at the start of the line keeps "voluntary_ctxt_switches" from finding the
// "nonvoluntary" line. stoull skips the blanks and stops at the unit, so `VmRSS:   5120 kB` gives
// 5120. A missing field or an ended process gives 0.
uint64_t StatusField(pid_t pid, const std::string& name) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(name + ":", 0) == 0) return std::stoull(line.substr(name.size() + 1));
  return 0;
}

constexpr int kNodes = 250;

void BM_WebWatching250(benchmark::State& state) {
  rlimit r;
  // The benchmark holds a caller's socket for every door, so the soft limit on descriptors is
  // raised to the hard one. Child processes started later inherit it. If this fails, the run goes
  // on with the limit it has.
  if (getrlimit(RLIMIT_NOFILE, &r) == 0 && r.rlim_cur < r.rlim_max) {
    r.rlim_cur = r.rlim_max;
    setrlimit(RLIMIT_NOFILE, &r);
  }
  benchnode::TempDir dir;
  const std::string sockets = dir.path() + "/sock";
  mkdir(sockets.c_str(), 0700);
  mkdir((dir.path() + "/state").c_str(), 0700);
  std::vector<pid_t> pids;
  std::vector<int> callers;
  // Runs on every return, early ones included, and sees doors added later because it holds
  // references. All doors are signalled before the first is waited for, so they shut down side by
  // side. `web` and `browser` are declared later and so are gone before this runs.
  struct Cleanup {
    std::vector<pid_t>& pids;
    std::vector<int>& callers;
    ~Cleanup() {
      for (int fd : callers) close(fd);
      for (pid_t p : pids) kill(p, SIGTERM);
      for (pid_t p : pids) waitpid(p, nullptr, 0);
    }
  } cleanup{pids, callers};
  for (int n = 1; n <= kNodes; ++n) {
    benchnode::NodeSetup setup;
    setup.node = n;
    benchnode::MakeNode(dir.path(), setup);
    int sv[2];
    // Stopping early leaves fewer than `kNodes` doors, which the wait for a full list below then
    // reports as an error.
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) break;
    pids.push_back(benchnode::Spawn({benchnode::Door(), std::to_string(n)},
                                    DoorEnv(dir.path(), "fd:3", sockets + "/node" + std::to_string(n) + ".sock"),
                                    dir.path() + "/BBS/PAGER", sv[1]));
    // With this copy left open, the caller's end would see no end of file when the door exits, and
    // each door would cost a second descriptor here.
    close(sv[1]);
    callers.push_back(sv[0]);
  }
  // The doors are all started before any is waited for, so they come up in parallel.
  for (int fd : callers) {
    std::string seen;
    if (!benchnode::ReadUntil(fd, benchnode::kWaitingText, &seen, 120)) {
      state.SkipWithError("a node did not reach its prompt");
      return;
    }
  }
  WebConsole web;
  Browser browser;
  if (!web.Start(dir.path() + "/state", sockets) || !browser.Open(web)) {
    state.SkipWithError("no vantorel-web");
    return;
  }
  Clock::time_point when;
  if (!browser.Wait([](const json& m) { return m.value("t", "") == "list" && m["nodes"].size() == kNodes; }, {},
                    &when, 60)) {
    state.SkipWithError("not every node listed");
    return;
  }
  // Together with the pause, this keeps the doors' start-up output and the work it causes out of
  // the measured time.
  for (int fd : callers) benchnode::DrainQuiet(fd, 1);
  std::this_thread::sleep_for(std::chrono::seconds(2));
  double cpu = 0, wall = 0;
  uint64_t switches = 0;
  for (auto _ : state) {
    const uint64_t c0 = benchnode::CpuNanos(web.pid);
    const uint64_t s0 = StatusField(web.pid, "voluntary_ctxt_switches") + StatusField(web.pid, "nonvoluntary_ctxt_switches");
    const auto t0 = Clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(30));
    // The time is measured and not assumed to be 30 seconds, as a sleep can overrun.
    const double w = Seconds(Clock::now() - t0);
    cpu += static_cast<double>(benchnode::CpuNanos(web.pid) - c0) * 1e-9;
    switches += StatusField(web.pid, "voluntary_ctxt_switches") + StatusField(web.pid, "nonvoluntary_ctxt_switches") - s0;
    wall += w;
    state.SetIterationTime(w);
  }
  // For example, 0.3 seconds of CPU over 30 seconds gives 1 percent of one core.
  state.counters["cpu_percent_of_core"] = 100.0 * cpu / wall;
  // A total over the whole measured time, not a rate per second.
  state.counters["wakeups"] = static_cast<double>(switches);
  state.counters["rss_kb"] = static_cast<double>(StatusField(web.pid, "VmRSS"));
  state.counters["pss_kb"] = static_cast<double>(benchnode::PssKb(web.pid));
}
BENCHMARK(BM_WebWatching250)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
