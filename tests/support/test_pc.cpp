// A PC for unit tests, wired to in-memory and temporary host bindings.
#include "tests/support/test_pc.h"

#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include "platform/host/civil_time.h"
#include "platform/host/host_clocks.h"
#include "platform/host/key_script.h"
#include "platform/host/posix_files.h"
#include "platform/host/terminal_line.h"
#include "platform/host/link/script_parser.h"
#include "platform/host/trace_file.h"
#include "platform/pc/device_state.h"
#include "platform/pc/timer.h"
#include "platform/pc/video_bios.h"

namespace testpc {
namespace {

// Each event is stamped with the clock's time at the moment it arrives, so a line's time stays
// fixed however late the test reads it. The clock is borrowed and must outlive the collector.
class TraceCollector : public pc::TraceSink {
 public:
  explicit TraceCollector(pc::HostClock* clock) : clock_(clock) {}
  void Event(const std::string& text) override {
    lines.push_back(host::TraceLine(clock_->Now(), text));
  }
  std::vector<std::string> lines;

 private:
  pc::HostClock* clock_;
};

// A malformed token throws before anything is returned, so callers never queue part of a script.
std::vector<host::ScriptItem> ParseKeys(const std::string& script) {
  std::vector<host::ScriptItem> items;
  std::string bad;
  if (!host::ParseScript(script, true, &items, &bad))
    throw std::invalid_argument("malformed key script token " + bad);
  return items;
}

std::string MakeTempDir() {
  const char* tmp = std::getenv("TMPDIR");
  // A TMPDIR that is set but empty counts as unset. mkdtemp replaces the six X's in place, which
  // is why the pattern is a writable string and is also the result.
  std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") +
                        "/vantorel-test-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  return pattern;
}

// Installed as the terminate hook. The exception unwinds out of the program's code up to
// TestPc::Run, which turns it into an exit code.
[[noreturn]] void EndInsideTest(int code) { throw ProgramEnded{code}; }

// The program's standard error as the PC uses it: each line is kept for the
// test and written to the test's own standard error, as the program would.
std::vector<std::string>& ErrorLines() {
  // One list for the whole process, because the error_line callback is a plain function without a
  // TestPc. The TestPc constructor empties it, so it holds the lines of the PC made last.
  static std::vector<std::string> lines;
  return lines;
}

// As the program says the PC's lines: on standard error, made safe for the
// terminal.
void ErrorLine(const std::string& line) {
  // The test gets the line unaltered; only the printed copy goes through the terminal conversion.
  ErrorLines().push_back(line);
  std::fprintf(stderr, "%s\n", host::PcLineForTerminal(line).c_str());
  std::fflush(stderr);
}

// The virtual clock, resting past ticks as the real clock does.
class RestingClock : public pc::HostClock {
 public:
  // Takes over the wrapped clock and forwards every call to it; only the answer of RestsPastTicks
  // is its own.
  explicit RestingClock(std::unique_ptr<pc::HostClock> clock) : clock_(std::move(clock)) {}
  uint64_t Now() override { return clock_->Now(); }
  void Idle(uint64_t until) override { clock_->Idle(until); }
  pc::CivilTime LocalTimeAt(uint64_t micros) override { return clock_->LocalTimeAt(micros); }
  bool RestsPastTicks() const override { return true; }

 private:
  std::unique_ptr<pc::HostClock> clock_;
};

}  // namespace

void MemoryLink::Feed(const std::string& bytes) { in_ += bytes; }

// One delivery can be pending at a time: a second call replaces the first. An nth of 0 or less
// never delivers.
void MemoryLink::FeedOnRead(int nth, const std::string& bytes) {
  reads_to_feed_ = nth;
  to_feed_ = bytes;
}
void MemoryLink::SetCarrier(bool up) { carrier_ = up; }

size_t MemoryLink::Read(uint8_t* buf, size_t max) {
  // The countdown runs before the copy, so the nth read itself already returns the new bytes. With
  // nth = 2 the first read leaves 1 and sees only older input; the second reaches 0, feeds and
  // then copies.
  if (reads_to_feed_ > 0 && --reads_to_feed_ == 0) {
    Feed(to_feed_);
    fed_at = pc::ElapsedMicros();
  }
  const size_t n = std::min(max, in_.size());
  for (size_t i = 0; i < n; ++i) buf[i] = static_cast<uint8_t>(in_[i]);
  in_.erase(0, n);
  return n;
}

size_t MemoryLink::Write(const uint8_t* buf, size_t n) {
  // Taking 0 bytes leaves Sent() unchanged, so refused bytes show up there only if the PC writes
  // them again.
  if (refusing) return 0;
  sent_.append(reinterpret_cast<const char*>(buf), n);
  return n;
}

void MemoryLink::SetLine(uint32_t r, uint8_t d, char p, uint8_t s) {
  rate = r;
  data_bits = d;
  parity = p;
  stop_bits = s;
}

// The PC that is powered on now. A fixture that makes a new PC before it
// lets go of the old one (pc_ = std::make_unique<TestPc>(...)) must not have
// the old one's teardown detach the machine or leave the new one's
// directory.
TestPc* g_current = nullptr;

// Member order matters: keys and trace hold raw pointers to the clock, and members are destroyed
// in reverse, so the clock goes after them.
struct TestPc::Impl {
  std::string old_cwd;
  std::unique_ptr<pc::HostClock> clock;
  std::unique_ptr<pc::HostFileSystem> own_files;
  std::unique_ptr<MemoryLink> links[pc::kComPorts];
  std::unique_ptr<host::KeyScript> keys;
  std::unique_ptr<TraceCollector> trace;
};

TestPc::TestPc(Options options) : impl_(std::make_unique<Impl>()) {
  dir_ = MakeTempDir();
  // While another PC is current, the working directory is that PC's temporary one, which its
  // destructor will remove. Taking over its old_cwd keeps the test's original directory to return
  // to.
  impl_->old_cwd = g_current != nullptr ? g_current->impl_->old_cwd
                                        : std::filesystem::current_path().string();
  std::filesystem::current_path(dir_);

  pc::CivilTime start;
  if (!host::ParseCivilTime(options.start_time, &start))
    throw std::invalid_argument("bad start time " + options.start_time);
  impl_->clock = host::MakeVirtualClock(start);
  // The wrapping has to come before the key script and the trace take their pointers, so that they
  // and the machine all use the same clock object.
  if (options.rests_past_ticks) impl_->clock = std::make_unique<RestingClock>(std::move(impl_->clock));
  pc::HostFileSystem* files = options.files;
  if (files == nullptr) {
    impl_->own_files = host::MakePosixFileSystem();
    files = impl_->own_files.get();
  }
  impl_->keys = std::make_unique<host::KeyScript>(impl_->clock.get());
  impl_->keys->Append(ParseKeys(options.keys_script));
  impl_->trace = std::make_unique<TraceCollector>(impl_->clock.get());

  pc::MachineConfig config;
  config.args = options.args;
  config.environment = options.environment;
  config.video = options.video;
  config.rows = options.rows;
  config.cursor_col = options.cursor_col;
  config.cursor_row = options.cursor_row;
  config.heap_bytes = options.heap_bytes;
  config.fossil_resident = options.fossil_resident;
  config.uarts = options.uarts;
  // uarts wins over fossil_resident, whose default is true.
  if (options.uarts) config.fossil_resident = false;
  config.machine_ps2 = options.machine_ps2;
  config.drives['C' - 'A'] = dir_;
  for (const auto& [letter, relative] : options.drives) {
    // Either case is accepted: 'd' and 'D' both give index 3.
    const int index = std::toupper(static_cast<unsigned char>(letter)) - 'A';
    if (index < 0 || index >= 26) throw std::invalid_argument("bad drive letter");
    std::filesystem::create_directories(dir_ + "/" + relative);
    config.drives[index] = dir_ + "/" + relative;
  }
  for (int n : options.com_links) {
    if (n < 1 || n > pc::kComPorts) throw std::invalid_argument("bad COM port");
    impl_->links[n - 1] = std::make_unique<MemoryLink>();
    config.com[n - 1].link = impl_->links[n - 1].get();
  }
  for (const auto& [n, rate] : options.locked_rates) {
    config.com[n - 1].locked_rate = rate;
  }

  // Runs after all options are applied, so it can override any of them. A link it installs itself
  // is not reachable through Com(), which knows only the MemoryLinks made above.
  if (options.configure) options.configure(config);

  pc::MachineHost host;
  host.clock = impl_->clock.get();
  host.files = files;
  host.keys = impl_->keys.get();
  host.trace = impl_->trace.get();
  host.error_line = ErrorLine;
  // Emptied before the start, so lines reported while the machine starts are kept.
  ErrorLines().clear();
  pc::MachineStart(config, host);
  pc::SetTerminateHook(EndInsideTest);
  // Set last, so a constructor that throws earlier leaves the previous PC as the current one.
  g_current = this;
}

TestPc::~TestPc() {
  std::error_code ignored;
  // A PC that has already been replaced only removes its directory. The current one closes files
  // and detaches while the host objects in impl_ still exist, then leaves the directory before it
  // is deleted. Errors go to `ignored` because a destructor must not throw.
  if (g_current == this) {
    pc::DosFilesCloseAll();
    pc::MachineDetach();
    std::filesystem::current_path(impl_->old_cwd, ignored);
    g_current = nullptr;
  }
  std::filesystem::remove_all(dir_, ignored);
}

void TestPc::WriteFile(const std::string& relative, const std::string& bytes) {
  const std::filesystem::path path = std::filesystem::path(dir_) / relative;
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Also catches a file that could not be opened, since the write then fails too.
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::string TestPc::ReadFile(const std::string& relative) const {
  std::ifstream in(std::filesystem::path(dir_) / relative, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + relative);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

bool TestPc::Exists(const std::string& relative) const {
  return std::filesystem::exists(std::filesystem::path(dir_) / relative);
}

MemoryLink& TestPc::Com(int n) {
  if (n < 1 || n > pc::kComPorts || impl_->links[n - 1] == nullptr)
    throw std::invalid_argument("COM" + std::to_string(n) + " has no link");
  return *impl_->links[n - 1];
}

void TestPc::TypeKeys(const std::string& script) { impl_->keys->Append(ParseKeys(script)); }

std::string TestPc::Row(int row) const {
  const pc::ScreenState s = pc::Screen();
  if (row < 1 || row > s.rows) throw std::out_of_range("row");
  std::string text(80, ' ');
  // A cell is two bytes, character then attribute, 80 cells to a row. Row 2 starts at (1 * 80 + 0)
  // * 2 = 160, and its first attribute is at 161.
  for (int col = 0; col < 80; ++col) text[col] = static_cast<char>(s.cells[((row - 1) * 80 + col) * 2]);
  return text;
}

uint8_t TestPc::Attr(int row, int col) const {
  const pc::ScreenState s = pc::Screen();
  if (row < 1 || row > s.rows || col < 1 || col > 80) throw std::out_of_range("cell");
  return s.cells[((row - 1) * 80 + (col - 1)) * 2 + 1];
}

std::vector<std::string> TestPc::Trace() const { return impl_->trace->lines; }

std::vector<std::string> TestPc::ErrorOutput() const { return ErrorLines(); }

// Only ProgramEnded is caught; other exceptions reach the test. The machine stays attached
// afterwards, so screen, trace and links can still be examined.
int TestPc::Run(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const ProgramEnded& end) {
    return end.code;
  }
  return -1;
}

}  // namespace testpc
