// The door's side of the local console: the socket, who is let in, what a
// viewer and a watcher get, keys back, a second viewer taking over, the end,
// and a place for the sysop's console whatever else is connected.
#include <gtest/gtest.h>

#include <grp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>

#include "platform/host/console/console_protocol.h"
#include "platform/host/console/console_server.h"
#include "platform/host/event_loop.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace host::console;

// The longest a wait may last, in milliseconds. Waits end as soon as their condition holds, so a
// passing run does not spend it.
constexpr int kWaitMs = 10000;

class FakeScreen {
 public:
  FakeScreen() : cells(25 * 160) {
    for (size_t i = 0; i < cells.size(); i += 2) {
      cells[i] = ' ';
      cells[i + 1] = 0x07;
    }
  }
  // The state points into `cells` instead of copying them, so it must not outlive this object.
  pc::ScreenState State() const {
    return pc::ScreenState{25, col, 3, true, 6, 7, cells.data()};
  }
  // Cells count along the rows, 80 to a row: cell 81 is the second column of the second row.
  void Put(int cell, uint8_t ch, uint8_t attr) {
    cells[static_cast<size_t>(cell) * 2] = ch;
    cells[static_cast<size_t>(cell) * 2 + 1] = attr;
  }
  std::vector<uint8_t> cells;
  int col = 5;
};

// A directory of the test's own for a socket, gone at its end.
struct TempSocket {
  testsupport::TempDir dir{"vantorel-console"};
  // Built from `dir`, which therefore has to be declared first.
  std::string path = dir.path + "/node1.sock";
};

int Connect(const std::string& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // `addr` starts zeroed and its last byte is held back, so the path stays terminated; one too
  // long for sun_path would be cut.
  std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // The kernel completes a connect as soon as the listener's queue has room, before the server
  // accepts it. That lets one thread connect, send and only then serve.
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

void Send(int fd, uint8_t type, const std::string& payload = std::string()) {
  std::string wire;
  AppendFrame(wire, type, payload);
  // Without MSG_NOSIGNAL, sending to a connection the server has closed would raise SIGPIPE and
  // end the whole test program instead of failing this check.
  ASSERT_EQ(::send(fd, wire.data(), wire.size(), MSG_NOSIGNAL), static_cast<ssize_t>(wire.size()));
}

// A console's end of a connection, reading while the server is served.
struct Peer {
  int fd = -1;
  FrameReader reader;
  bool closed = false;
  std::vector<Frame> frames;
  int rows = 0;
  std::vector<uint8_t> cells;
  // The peer owns its descriptor, so a copy would close it twice; lists of peers hold pointers for
  // that reason.
  ~Peer() {
    if (fd >= 0) ::close(fd);
  }
  // Takes in whatever has arrived and returns without waiting, since the server runs on this same
  // thread and could send nothing while a read blocked.
  void ReadNow() {
    char buf[65536];
    for (;;) {
      const ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
      if (n > 0) {
        reader.Add(buf, static_cast<size_t>(n));
        Frame f;
        while (reader.Next(&f)) {
          if (f.type == kScreen) {
            // A screen frame may carry changes alone, so each is applied in turn to the cells the
            // earlier ones left; skipping one would leave the picture wrong.
            EXPECT_TRUE(ApplyScreen(f.payload, &rows, &cells));
          }
          frames.push_back(f);
        }
        continue;
      }
      // Zero is the server's orderly end, and other errors such as a reset count as closed too.
      // EAGAIN and EINTR just end this round, and the next call reads on.
      if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) closed = true;
      return;
    }
  }
  bool Has(uint8_t type) const {
    for (const Frame& f : frames)
      if (f.type == type) return true;
    return false;
  }
};

// Serves the server until `done` holds, at most kWaitMs.
template <typename Done>
bool ServeUntil(ConsoleServer& server, std::vector<Peer*> peers, Done done) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
  while (std::chrono::steady_clock::now() < end) {
    // The server goes first, so what it sends in this round can already be read by the peers and
    // seen by `done`.
    server.Service();
    for (Peer* p : peers) p->ReadNow();
    if (done()) return true;
    host::PollWaitables(2);
  }
  return false;
}

// A listening server on a socket of its own, with the fake screen behind it. `name` merely labels
// the call.
struct Fixture {
  explicit Fixture(const std::string& name, std::optional<gid_t> group = std::nullopt,
                   bool own_clock = false) {
    (void)name;
    path = temp.path;
    ServerOptions options;
    options.path = path;
    options.node = "1";
    options.group = group;
    // The callback keeps `this`, so the fixture must stay where it was built.
    options.screen = [this] { return screen.State(); };
    // With its own clock the server sees time move when the test changes `now_us`, and not
    // otherwise.
    if (own_clock) options.now_us = [this] { return now_us; };
    std::string error;
    server = ConsoleServer::Listen(options, &error);
    // ASSERT cannot be used in a constructor because it returns from the function, so the tests
    // check `server` again before they use it.
    EXPECT_NE(server, nullptr) << error;
  }
  TempSocket temp;
  std::string path;
  FakeScreen screen;
  uint64_t now_us = 1'000'000'000;
  // Declared last and so destroyed first, while the screen, the clock and the directory it uses
  // still exist.
  std::unique_ptr<ConsoleServer> server;
};

TEST(ConsoleServer, TheSocketIsTheOwnersAloneOrTheGroupsWhenAsked) {
  Fixture alone("mode");
  ASSERT_NE(alone.server, nullptr);
  struct stat st {};
  ASSERT_EQ(::lstat(alone.path.c_str(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // The process's own group is used because an ordinary user may give a file only to a group he
  // belongs to.
  Fixture shared("group", ::getegid());
  ASSERT_NE(shared.server, nullptr);
  ASSERT_EQ(::lstat(shared.path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0660u);
  EXPECT_EQ(st.st_gid, ::getegid());
}

TEST(ConsoleServer, AViewerGetsTheScreenAndTheSpeakerAndItsKeysReachThePc) {
  Fixture f("view");
  ASSERT_NE(f.server, nullptr);
  f.screen.Put(0, 'V', 0x1E);
  Peer viewer;
  viewer.fd = Connect(f.path);
  ASSERT_GE(viewer.fd, 0);
  Send(viewer.fd, kView);
  // The cursor is awaited because the checks below need the whole screen to be in by then: hello
  // comes first, and the cells are there once the cursor is.
  ASSERT_TRUE(ServeUntil(*f.server, {&viewer}, [&] { return viewer.Has(kCursor); }));
  EXPECT_EQ(viewer.frames.front().type, kHello);
  EXPECT_EQ(viewer.cells, f.screen.cells);
  EXPECT_EQ(f.server->Viewers(), 1);

  // A change reaches it, and only the change travels.
  viewer.frames.clear();
  f.screen.Put(81, 0xDB, 0x03);
  f.server->ScreenChanged();
  ASSERT_TRUE(ServeUntil(*f.server, {&viewer}, [&] { return viewer.Has(kScreen); }));
  EXPECT_EQ(viewer.cells, f.screen.cells);
  // One changed cell needs 7 bytes: the row count, four of run header and the cell's two. A full
  // screen would bring 4000 bytes of cells.
  EXPECT_LT(viewer.frames.back().payload.size(), 16u);

  f.server->ToneStarted();
  ASSERT_TRUE(ServeUntil(*f.server, {&viewer}, [&] { return viewer.Has(kBell); }));

  std::string key;
  PutU16(key, 0x3B00);  // F1
  Send(viewer.fd, kKey, key);
  // The assignment empties `key` before the new code is appended. 'x' is 0x78, so the code is
  // 0x2D78, scan code above character.
  PutU16(key = "", 'x' | 0x2D00);
  Send(viewer.fd, kKey, key);
  std::vector<uint16_t> keys;
  // The two keys may arrive in different rounds, so they gather in `keys` across calls, in the
  // order they were sent.
  ASSERT_TRUE(ServeUntil(*f.server, {&viewer}, [&] {
    uint16_t k;
    while (f.server->Take(&k)) keys.push_back(k);
    return keys.size() == 2;
  }));
  EXPECT_EQ(keys, (std::vector<uint16_t>{0x3B00, 0x2D78}));
}

TEST(ConsoleServer, ASecondViewerTakesOverAndTheFirstIsTold) {
  Fixture f("takeover");
  ASSERT_NE(f.server, nullptr);
  Peer first, second;
  first.fd = Connect(f.path);
  Send(first.fd, kView);
  // The first must already be a served viewer before the second connects, or there would be
  // nothing to take over.
  ASSERT_TRUE(ServeUntil(*f.server, {&first}, [&] { return first.Has(kScreen); }));
  second.fd = Connect(f.path);
  Send(second.fd, kView);
  ASSERT_TRUE(ServeUntil(*f.server, {&first, &second},
                         [&] { return first.closed && second.Has(kScreen); }));
  EXPECT_TRUE(first.Has(kTakenOver));
  EXPECT_EQ(second.cells, f.screen.cells);
  EXPECT_EQ(f.server->Viewers(), 1);
}

TEST(ConsoleServer, WatchersGetTheActivityOnlyAndTheEndRemovesTheSocket) {
  Fixture f("watch");
  ASSERT_NE(f.server, nullptr);
  Peer watcher;
  watcher.fd = Connect(f.path);
  Send(watcher.fd, kWatch);
  // The report below is made once the server has read kWatch and counts this connection as a
  // watcher.
  ASSERT_TRUE(ServeUntil(*f.server, {&watcher}, [&] { return f.server->Watchers() == 1; }));
  pc::Activity a;
  a.kind = pc::ActivityKind::Paging;
  a.caller = "Demo \x84";  // CP437 a-umlaut
  a.reason = "Need help";
  a.seconds_left = 1234;
  f.server->ActivityReported(a);
  // The screen changes before the wait, so a screen frame sent to a watcher by mistake would have
  // a chance to arrive and be caught below.
  f.screen.Put(5, 'x', 0x07);
  f.server->ScreenChanged();
  ASSERT_TRUE(ServeUntil(*f.server, {&watcher}, [&] { return watcher.Has(kActivityFrame); }));
  ActivityReport r;
  for (const Frame& fr : watcher.frames)
    if (fr.type == kActivityFrame) {
      ASSERT_TRUE(ReadActivity(fr.payload, &r));
    }
  EXPECT_EQ(r.kind, 2);
  // Text travels as UTF-8: the single CP437 byte 0x84 arrives as the two bytes C3 A4.
  EXPECT_EQ(r.caller, "Demo \xC3\xA4");
  EXPECT_EQ(r.reason, "Need help");
  EXPECT_EQ(r.seconds_left, 1234);
  EXPECT_FALSE(watcher.Has(kScreen));

  f.server->Ended(7);
  // Waiting for the close means every frame has been read, so the last one held really is the last
  // one sent.
  ASSERT_TRUE(ServeUntil(*f.server, {&watcher}, [&] { return watcher.closed; }));
  ASSERT_TRUE(watcher.Has(kEnded));
  EXPECT_EQ(watcher.frames.back().type, kEnded);
  EXPECT_FALSE(std::filesystem::exists(f.path));
}

TEST(ConsoleServer, AStaleSocketIsReplacedAndAnythingElseIsRefused) {
  TempSocket stale, other;
  const std::string path = stale.path;
  {
    // A socket file that nobody listens on any more, as a killed door leaves.
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    // Closing a bound Unix socket leaves its file behind, and with no listener a connect to it is
    // refused.
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ::close(fd);
  }
  ServerOptions options;
  options.path = path;
  options.screen = [] { return pc::ScreenState{}; };
  std::string error;
  // `server` stays alive through the second Listen on the same path, which must find it there.
  auto server = ConsoleServer::Listen(options, &error);
  ASSERT_NE(server, nullptr) << error;

  // A live door on the path is not pushed aside.
  EXPECT_EQ(ConsoleServer::Listen(options, &error), nullptr);
  EXPECT_NE(error.find("another running door"), std::string::npos) << error;
  EXPECT_TRUE(std::filesystem::exists(path));

  // A file that is not a socket is never removed.
  const std::string file = other.path;
  { FILE* f = std::fopen(file.c_str(), "w"); std::fputs("keep", f); std::fclose(f); }
  options.path = file;
  EXPECT_EQ(ConsoleServer::Listen(options, &error), nullptr);
  EXPECT_NE(error.find("not a socket"), std::string::npos) << error;
  EXPECT_TRUE(std::filesystem::exists(file));
}

// Another user connecting, even through a socket whose mode lets it in, is
// refused without a byte of the screen. Needs root to become another user.
TEST(ConsoleServer, AnotherUserIsRefusedWithoutAByteOfTheScreen) {
  if (::geteuid() != 0) GTEST_SKIP() << "becoming another user needs root; PeerCredentials covers the rule";
  Fixture f("refuse");
  ASSERT_NE(f.server, nullptr);
  f.screen.Put(0, 'S', 0x4F);
  // Let anyone connect, so that only the credentials check stands between.
  ASSERT_EQ(::chmod(std::filesystem::path(f.path).parent_path().c_str(), 0755), 0);
  // Connecting needs write permission on the socket itself as well as search permission on its
  // directory.
  ASSERT_EQ(::chmod(f.path.c_str(), 0777), 0);
  // The child sends its byte count back through a pipe, because its exit status is taken up by the
  // failure codes 3 to 5.
  int report[2];
  ASSERT_EQ(::pipe(report), 0);
  const pid_t child = ::fork();
  // The child leaves through _exit on every path. A normal exit or return would run the test
  // program's own cleanup a second time, in a copy of the parent.
  if (child == 0) {
    ::close(report[0]);
    // The groups go before the user: once setuid has given up root, the process may no longer
    // change them.
    if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
    const int fd = Connect(f.path);
    if (fd < 0) ::_exit(4);
    std::string wire;
    AppendFrame(wire, kView);
    (void)::send(fd, wire.data(), wire.size(), MSG_NOSIGNAL);
    char buf[256];
    size_t total = 0;
    for (;;) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, kWaitMs) <= 0) ::_exit(5);
      const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      // An end and an error both mean refused. Closing with the child's frame still unread can
      // show up as a reset instead of an end.
      if (n <= 0) break;
      total += static_cast<size_t>(n);
    }
    (void)::write(report[1], &total, sizeof total);
    ::_exit(0);
  }
  ::close(report[1]);
  int status = 0;
  // Twice the child's own poll limit, so a child that sees no end has time to report it as 5.
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs * 2);
  // The parent looks without blocking, because it has to serve the connection the child is waiting
  // on.
  while (::waitpid(child, &status, WNOHANG) == 0 && std::chrono::steady_clock::now() < end) {
    f.server->Service();
    host::PollWaitables(2);
  }
  ASSERT_TRUE(WIFEXITED(status)) << "the other user's connection never ended";
  ASSERT_EQ(WEXITSTATUS(status), 0) << "3: cannot become another user, 4: cannot connect, 5: no end";
  // Starts at a value that fails the check, so 0 can come from the child alone.
  size_t received = 99;
  ASSERT_EQ(::read(report[0], &received, sizeof received), static_cast<ssize_t>(sizeof received));
  ::close(report[0]);
  EXPECT_EQ(received, 0u) << "bytes reached another user";
  EXPECT_EQ(f.server->Viewers(), 0);
}

// Connections that never say what they are, and more watchers than there
// are places, never keep the sysop's own console out; a silent connection
// is let go after a few seconds.
TEST(ConsoleServer, NothingElseConnectedKeepsTheViewerOut) {
  // The server's clock stands still here, so however slowly the connections are made, none runs
  // out of time before the test moves it.
  Fixture f("lockout", std::nullopt, true);
  ASSERT_NE(f.server, nullptr);
  f.screen.Put(0, 'L', 0x1E);
  // Held by pointer, so the addresses in `all` stay good while these vectors grow.
  std::vector<std::unique_ptr<Peer>> silent, watchers;
  std::vector<Peer*> all;
  for (int i = 0; i < 20; ++i) {
    watchers.push_back(std::make_unique<Peer>());
    watchers.back()->fd = Connect(f.path);
    ASSERT_GE(watchers.back()->fd, 0);
    Send(watchers.back()->fd, kWatch);
    all.push_back(watchers.back().get());
    // Serving after each connection keeps them from piling up in the listener's queue and makes
    // their order of arrival plain.
    host::PollWaitables(0);
    f.server->Service();
  }
  for (int i = 0; i < 16; ++i) {
    silent.push_back(std::make_unique<Peer>());
    silent.back()->fd = Connect(f.path);
    ASSERT_GE(silent.back()->fd, 0);
    all.push_back(silent.back().get());
    host::PollWaitables(0);
    f.server->Service();
  }
  // Of 20 watchers 11 stay and 9 are closed; of 16 silent ones the newest 4 stay and 12 are
  // closed. That makes 21 closed and 15 still open.
  ASSERT_TRUE(ServeUntil(*f.server, all, [&] {
    int closed = 0;
    for (Peer* p : all) closed += p->closed;
    return f.server->Watchers() == 11 && closed == 9 + 12;
  })) << f.server->Watchers() << " watchers";
  // Newer silent ones pushed the older ones out.
  for (int i = 12; i < 16; ++i) EXPECT_FALSE(silent[static_cast<size_t>(i)]->closed) << i;

  Peer viewer;
  viewer.fd = Connect(f.path);
  ASSERT_GE(viewer.fd, 0);
  Send(viewer.fd, kView);
  all.push_back(&viewer);
  ASSERT_TRUE(ServeUntil(*f.server, all, [&] { return viewer.Has(kCursor); }));
  EXPECT_EQ(viewer.cells, f.screen.cells);
  EXPECT_EQ(f.server->Viewers(), 1);

  // Their time to say what they are runs out on the door's clock (the
  // oldest already made room for the viewer).
  f.now_us += 2'900'000;
  host::PollWaitables(0);
  f.server->Service();
  for (Peer* p : all) p->ReadNow();
  // Counting starts at 13 because number 12, the oldest left, gave its place to the viewer. After
  // 2.9 seconds the other three are still within their time.
  for (int i = 13; i < 16; ++i) EXPECT_FALSE(silent[static_cast<size_t>(i)]->closed) << i;
  // Now 3.1 seconds have passed on the server's clock, so the limit has to lie between the two
  // checks.
  f.now_us += 200'000;
  ASSERT_TRUE(ServeUntil(*f.server, all, [&] {
    for (const auto& s : silent)
      if (!s->closed) return false;
    return true;
  }));
  // The viewer and the watchers have said what they are, so the time limit does not touch them.
  EXPECT_FALSE(viewer.closed);
  EXPECT_EQ(f.server->Viewers(), 1);
  EXPECT_EQ(f.server->Watchers(), 11);
}

}  // namespace
