/*
 * Runs a door program as a child process in a temporary directory and gathers what it leaves
 * there. RecordImage supplies the bytes of the input files, and Node writes them, builds the
 * environment, starts the program and waits for it. Afterwards Node's readers fetch the output
 * files, with ParseScreen and ParseTrace decoding two of them. CallerStream builds the expected
 * bytes separately, to be held against Node::Sent. A test sets Node's fields before Run, because
 * the input tree is written just once unless WriteTree is called again.
 */
#include "tests/support/e2e_support.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "platform/host/text/cp437.h"

namespace e2e {

namespace fs = std::filesystem;

// ---------------------------------------------------------------- records

void RecordImage::SetText(size_t offset, const std::string& text) {
  // The field is not padded: bytes behind the text stay as they were.
  bytes[offset] = static_cast<char>(text.size());
  for (size_t i = 0; i < text.size(); ++i) bytes[offset + 1 + i] = text[i];
}

void RecordImage::SetI32(size_t offset, int32_t v) {
  // Going through unsigned keeps the shifts well defined for negative values; -2 is stored as FE
  // FF FF FF.
  uint32_t u = static_cast<uint32_t>(v);
  for (int i = 0; i < 4; ++i) bytes[offset + i] = static_cast<char>((u >> (8 * i)) & 0xFF);
}

void RecordImage::SetReal(size_t offset, double v) {
  uint64_t u;
  // Copies the bit pattern, not the numeric value: 1234.0 is 0x4093480000000000, stored low byte
  // first, so it ends in 48 93 40.
  std::memcpy(&u, &v, sizeof u);
  for (int i = 0; i < 8; ++i) bytes[offset + i] = static_cast<char>((u >> (8 * i)) & 0xFF);
}

int32_t RecordImage::I32(size_t offset) const {
  uint32_t u = 0;
  // Each byte is widened to unsigned before the shift, so a high bit in the top byte does not
  // overflow a signed int.
  for (int i = 0; i < 4; ++i) u |= static_cast<uint32_t>(U8(offset + i)) << (8 * i);
  return static_cast<int32_t>(u);
}

// Marks the bytes outside the given (offset, size) ranges, so that a test can tell whether a
// program changed them. With {214, 1} in use and 215 not, byte 215 gets (215 * 7 + 3) & 0xFF =
// 228. Overlapping ranges do no harm.
void RecordImage::FillUnused(const std::vector<std::pair<size_t, size_t>>& used) {
  for (size_t i = 0; i < bytes.size(); ++i) {
    bool in_use = false;
    for (auto [offset, size] : used) in_use = in_use || (i >= offset && i < offset + size);
    if (!in_use) bytes[i] = static_cast<char>((i * 7 + 3) & 0xFF);
  }
}

// Pairs of offset and size for FillUnused. Bytes 215 to 226, between {214, 1} and {227, 4}, are
// one gap that gets filled. A field missing from this list would have its value overwritten by the
// pattern.
std::vector<std::pair<size_t, size_t>> DoorRecordUsedRanges() {
  return {{0, 31},   {31, 171},  {202, 12},  {214, 1},  {227, 4},  {231, 4},
          {235, 8},  {243, 8},   {368, 4},   {737, 1},  {740, 1},  {754, 1},
          {755, 1},  {756, 1},   {757, 1},   {758, 1},  {760, 1},  {761, 4},
          {765, 1},  {1114, 4}};
}

RecordImage SampleDoorRecord() {
  RecordImage r(kDoorRecordSize);
  r.SetText(door::UserName, "Demo Caller");
  r.SetText(door::SecondName, "Sample Town");
  r.SetText(door::ConferenceAccess, "abc");
  r.SetU8(door::SecurityLevel, 20);
  r.SetI32(door::UploadCount, 7);
  r.SetI32(door::DownloadCount, 12);
  r.SetReal(door::UploadAmount, 1234.0);
  r.SetReal(door::DownloadAmount, 5678.0);
  r.SetI32(door::SecondsLeft, 3600);
  r.SetU8(door::ChatAvailable, 1);
  r.SetU8(door::StatusBarOn, 1);
  r.SetText(door::Graphics, "ANS");
  r.SetU8(door::LocalSession, 1);
  r.SetI32(door::ConnectRate, 9600);
  return r;
}

RecordImage SampleConfig() {
  RecordImage c(kConfigRecordSize);
  // Run maps drive C to the node's directory, so this is the BBS/PAGER that the Node constructor
  // makes and where WriteTree and DoorFile expect the door file. Change them together.
  c.SetText(config::DoorDirectory, "C:\\BBS\\PAGER\\");
  c.SetText(config::CaptureDirectory, "C:\\BBS\\PAGER\\");
  c.SetText(config::UartVectorText, "0");
  c.SetText(config::UartBaseText, "0");
  c.SetU8(config::FossilSendFlag, 1);
  c.SetU8(config::ComPortNumber, 1);
  c.SetI32(config::FossilRequired, 0);
  c.SetU8(config::LineParity, 'N');
  c.SetU8(config::LineDataBits, 8);
  c.SetU8(config::LineStopBits, 1);
  c.SetU8(config::BarForeground, 15);
  c.SetU8(config::BarBackground, 1);
  c.SetU8(config::BarHighlight, 14);
  c.SetU8(config::PagerTones, 1);
  return c;
}

// ---------------------------------------------------------------- screen

namespace {

// Decode one UTF-8 code point at s[i], advancing i.
char32_t NextCodePoint(const std::string& s, size_t& i) {
  unsigned char c = static_cast<unsigned char>(s[i++]);
  if (c < 0x80) return c;
  int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : 1;
  // The shift drops the length marker bits: masks 0x1F, 0x0F and 0x07 for two, three and four
  // bytes. E2 96 88 starts as 2, becomes 0x96 and ends as 0x2588. A sequence cut off by the end of
  // the string stops early instead of reading past it.
  char32_t cp = c & (0x3F >> extra);
  for (int k = 0; k < extra && i < s.size(); ++k) {
    cp = (cp << 6) | (static_cast<unsigned char>(s[i++]) & 0x3F);
  }
  return cp;
}

// A missing file gives an empty string, just like an empty file; a caller that must tell them
// apart passes exists or asks Node::Exists.
std::string SlurpFile(const std::string& path, bool* exists = nullptr) {
  std::ifstream in(path, std::ios::binary);
  if (exists) *exists = static_cast<bool>(in);
  if (!in) return {};
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace

std::string Screen::RowTrimmed(int row) const {
  std::string r = Row(row);
  while (!r.empty() && r.back() == ' ') r.pop_back();
  return r;
}

std::string Screen::Dump() const {
  std::string out;
  for (int r = 1; r <= rows; ++r) out += Printable(Row(r)) + "\n";
  return out;
}

// Reads a header line, the text rows in UTF-8, a blank line, then the attribute rows. The valid
// flag is set only at the end, so a dump that breaks off returns the rows read so far without it.
Screen ParseScreen(const std::string& dump) {
  Screen s;
  std::istringstream in(dump);
  std::string line;
  if (!std::getline(in, line)) return s;
  char shown[16] = {};
  // The column comes before the row in the header. The width 15 leaves room for the terminator in
  // shown.
  if (std::sscanf(line.c_str(), "screen %d rows, cursor %d,%d, cursor %15s", &s.rows,
                  &s.cursor_col, &s.cursor_row, shown) != 4) {
    return s;
  }
  s.cursor_shown = std::string(shown) == "shown";
  for (int r = 0; r < s.rows; ++r) {
    if (!std::getline(in, line)) return s;
    std::string bytes;
    for (size_t i = 0; i < line.size();) {
      // Back to one byte per screen cell, so a column is an index and the width check below can
      // count bytes. Characters without a CP437 code become '?'.
      int b = host::UnicodeToCp437(NextCodePoint(line, i));
      bytes.push_back(static_cast<char>(b < 0 ? '?' : b));
    }
    s.text.push_back(bytes);
  }
  if (!std::getline(in, line) || !line.empty()) return s;
  for (int r = 0; r < s.rows; ++r) {
    if (!std::getline(in, line) || line.size() != 160) return s;
    std::vector<uint8_t> a;
    for (size_t c = 0; c < 80; ++c) {
      // Two hex digits per cell: "1F" becomes 31. A pair that does not start as a hex number makes
      // stoi throw.
      a.push_back(static_cast<uint8_t>(std::stoi(line.substr(c * 2, 2), nullptr, 16)));
    }
    s.attr.push_back(a);
  }
  s.valid = true;
  // Attribute rows had their width checked while being read; text rows are checked here, after
  // decoding, since their UTF-8 length varies.
  for (const std::string& t : s.text) s.valid = s.valid && t.size() == 80;
  return s;
}

std::vector<TraceLine> ParseTrace(const std::string& text) {
  std::vector<TraceLine> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    // Splits at the first blank only: "0.25 key down" gives 0.25 and "key down". Lines without a
    // blank are skipped.
    size_t blank = line.find(' ');
    if (blank == std::string::npos) continue;
    lines.push_back({std::stod(line.substr(0, blank)), line.substr(blank + 1)});
  }
  return lines;
}

// ---------------------------------------------------------------- node

std::string ProgramPath(const std::string& program) {
  const char* bin = std::getenv("VANTOREL_BIN");
  if (bin == nullptr || *bin == '\0') {
    throw std::runtime_error("VANTOREL_BIN is not set (run the tests through ctest)");
  }
  return std::string(bin) + "/" + program;
}

Node::Node(int node) : node_number(node) {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/vantorel-e2e-XXXXXX";
  // mkdtemp writes the generated name over the six X's, so it needs a writable, terminated buffer.
  // The unique name keeps tests running in parallel apart.
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  if (mkdtemp(buf.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  dir_ = buf.data();
  fs::create_directories(dir_ + "/BBS/PAGER");
}

Node::~Node() {
  if (std::getenv("VANTOREL_E2E_KEEP") == nullptr) {
    // With an error code, remove_all reports failure without throwing, which in a destructor would
    // end the whole test program.
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
}

std::string Node::ReadFile(const std::string& relative) const {
  return SlurpFile(dir_ + "/" + relative);
}

bool Node::Exists(const std::string& relative) const { return fs::exists(dir_ + "/" + relative); }

void Node::WriteFile(const std::string& relative, const std::string& bytes) const {
  fs::path p = fs::path(dir_) / relative;
  fs::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << bytes;
}

std::string Node::DoorFile() const {
  return ReadFile("BBS/PAGER/KVDOOR." + std::to_string(node_number));
}

std::string Node::Sent() const { return ReadFile("sent.bin"); }
bool Node::SentFileExists() const { return Exists("sent.bin"); }

// With no screen.txt the parser gets empty text and returns before marking the screen valid.
Screen Node::ScreenDump() const { return ParseScreen(ReadFile("screen.txt")); }
std::string Node::TraceText() const { return ReadFile("trace.txt"); }
std::vector<TraceLine> Node::Trace() const { return ParseTrace(TraceText()); }

void Node::WriteTree() {
  const std::string n = std::to_string(node_number);
  if (write_config) WriteFile("BBS/CONFIG." + n, config.bytes);
  if (write_door) {
    std::string all;
    for (int i = 0; i < door_records; ++i) all += door.bytes;
    WriteFile("BBS/PAGER/KVDOOR." + n, all);
  }
  // A later Run then finds the door file as the previous program left it. Changes to config or
  // door after this point reach the disk only through another WriteTree.
  written_ = true;
}

Outcome Node::Run(const std::string& program) {
  if (!written_) WriteTree();
  // Otherwise a program that writes nothing would appear to have produced the previous run's
  // output.
  for (const char* f : {"screen.txt", "trace.txt", "sent.bin", "stderr.txt"}) {
    std::error_code ec;
    fs::remove(dir_ + "/" + f, ec);
  }

  // Built from nothing rather than inherited, so the settings of the developer's shell cannot
  // alter a run.
  std::map<std::string, std::string> settings = {
      {"PATH", "/usr/bin:/bin"},
      {"VANTOREL_CONSOLE", "none"},
      {"VANTOREL_CLOCK", "virtual@" + clock},
      {"VANTOREL_SCREEN", dir_ + "/screen.txt"},
      {"VANTOREL_TRACE", dir_ + "/trace.txt"},
      {"VANTOREL_DRIVE_C", dir_},
  };
  // The value "\x01" means that SYSTEM is left out of the environment altogether.
  if (system != "\x01") settings["SYSTEM"] = system;
  if (!keys.empty()) {
    WriteFile("keys.txt", keys);
    settings["VANTOREL_KEYS"] = dir_ + "/keys.txt";
  }
  if (caller) {
    WriteFile("caller.txt", caller_script);
    settings["VANTOREL_COM1"] = "script:" + dir_ + "/caller.txt,out=" + dir_ + "/sent.bin";
  }
  if (fossil_absent) settings["VANTOREL_FOSSIL"] = "absent";
  // A sanitizer build's programs report as the tests themselves are told to.
  for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
    if (const char* v = std::getenv(name)) settings[name] = v;
  }
  // Merged last, so a test's own entries replace the defaults above, PATH included.
  for (const auto& [k, v] : env) settings[k] = v;

  std::vector<std::string> env_strings;
  for (const auto& [k, v] : settings) env_strings.push_back(k + "=" + v);
  std::vector<char*> envp;
  // The pointers are taken in a second loop because growing env_strings could move the strings and
  // leave them dangling. The same goes for argv; execve needs both arrays to end in a null
  // pointer.
  for (std::string& s : env_strings) envp.push_back(s.data());
  envp.push_back(nullptr);

  // Resolved before the fork, so that a missing setting throws in the test itself and not in the
  // child.
  std::string path = ProgramPath(program);
  std::vector<std::string> argv_strings{path};
  for (const std::string& a : args) argv_strings.push_back(a);
  std::vector<char*> argv;
  for (std::string& s : argv_strings) argv.push_back(s.data());
  argv.push_back(nullptr);

  const std::string cwd = dir_ + "/" + cwd_relative;
  const std::string err_path = dir_ + "/stderr.txt";

  Outcome outcome;
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  // The child makes plain system calls only; strings and arrays were prepared before the fork, as
  // allocating here could deadlock if another thread held the heap lock. The chdir precedes
  // execve, so a relative program path would be looked up from the new directory.
  if (pid == 0) {
    int null_fd = open("/dev/null", O_RDWR);
    int err_fd = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (null_fd < 0 || err_fd < 0 || chdir(cwd.c_str()) != 0) _exit(127);
    dup2(null_fd, 0);
    dup2(null_fd, 1);
    dup2(err_fd, 2);
    execve(path.c_str(), argv.data(), envp.data());
    // _exit skips exit handlers and the buffered output copied from the parent. Code 127 therefore
    // also stands for a child that never got as far as the program.
    _exit(127);
  }

  // Every run is on the virtual clock and ends in well under a second; the
  // limit only keeps a hung program from hanging the test.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  int status = 0;
  for (;;) {
    pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid) break;
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      // Collects the killed child, so that it does not remain as a zombie.
      waitpid(pid, &status, 0);
      outcome.timed_out = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  // A program ended by a signal or by the time limit leaves exit_code at its initial value.
  if (!outcome.timed_out && WIFEXITED(status)) outcome.exit_code = WEXITSTATUS(status);
  outcome.err = SlurpFile(err_path);
  return outcome;
}

// ---------------------------------------------------------------- stream

namespace {

// Indexed by PC colour number, whose order differs from ANSI: blue is 1 here but 44 there, red is
// 4 but 41. Each entry starts with a reset, so it also drops bold and the earlier foreground; that
// is why Coded sends the background first.
const char* const kBackgroundSeq[8] = {"\x1B[0m",       "\x1B[0;34;44m", "\x1B[0;34;42m",
                                       "\x1B[0;34;46m", "\x1B[0;34;41m", "\x1B[0;34;45m",
                                       "\x1B[0;34;43m", "\x1B[0;34;47m"};
const char* const kForegroundSeq[16] = {
    "\x1B[30m",   "\x1B[34m",   "\x1B[32m",   "\x1B[36m",   "\x1B[31m",   "\x1B[35m",
    "\x1B[33m",   "\x1B[37m",   "\x1B[1;30m", "\x1B[1;34m", "\x1B[1;32m", "\x1B[1;36m",
    "\x1B[1;31m", "\x1B[1;35m", "\x1B[1;33m", "\x1B[0;1m"};

int ForegroundIndex(char f) {
  if (f >= '0' && f <= '9') return f - '0';
  if (f >= 'A' && f <= 'F') return f - 'A' + 10;
  // Lowercase digits are not accepted, so "@X0f" sends no foreground sequence.
  return -1;
}

char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

}  // namespace

void CallerStream::Send(const std::string& s) {
  for (char c : s) {
    if (c == '\b') {
      // Step back, blank the character, step back again. Ansi, Goto and Coded all pass through
      // here, so the rule holds for them too.
      out_ += "\b \b";
    } else {
      out_ += c;
    }
  }
}

void CallerStream::Ansi(const std::string& text) { Send(text); }

void CallerStream::Goto(int row, int col) {
  Send("\x1B[" + std::to_string(row) + ";" + std::to_string(col) + "H");
}

// Translates text with @ codes into the bytes the caller should get: colour codes, @ words, the
// pause character, and everything else unchanged. A lone @ at the very end counts as plain text.
void CallerStream::Coded(const std::string& text) {
  const size_t n = text.size();
  size_t i = 0;
  while (i < n) {
    char c = text[i];
    if (c == '@' && i + 1 < n && Upper(text[i + 1]) == 'X') {
      if (ansi_) {
        // A code cut off by the end of the text yields 0, which matches no colour. Without ANSI
        // nothing is sent, yet the four characters are still skipped.
        char b = i + 2 < n ? text[i + 2] : 0;
        char f = i + 3 < n ? text[i + 3] : 0;
        if (b != last_background_ && b >= '0' && b <= '7') {
          last_background_ = b;
          Send(kBackgroundSeq[b - '0']);
        }
        int fi = ForegroundIndex(f);
        if (fi >= 0) {
          // Forgets the background so that the next code sends it again. After "@X0F", "@X07"
          // gives "\x1B[0m" and then "\x1B[37m", which clears the bold; after "@X07", "@X01" gives
          // just "\x1B[34m".
          if (fi >= 10) last_background_ = ' ';
          Send(kForegroundSeq[fi]);
        }
      }
      i += 4;
    } else if (c == '@' && i + 1 < n) {
      std::string word = "@";
      // Collects in upper case up to and including a closing @, a blank or the last character.
      // "@foo bar" thus goes out as "@FOO " followed by "bar".
      for (;;) {
        ++i;
        char w = Upper(text[i]);
        word += w;
        if (w == '@' || w == ' ' || i + 1 >= n) break;
      }
      size_t colon = word.find(":A");
      if (colon == std::string::npos) colon = word.find(":B");
      // Drops a suffix beginning with A or B after the colon: "@NAME:A5@" becomes "@NAME@".
      if (colon != std::string::npos) word = word.substr(0, word.find(':')) + "@";
      if (word == "@CLS@") {
        Send("\x1B[2J");
      } else {
        Send(word);
      }
      ++i;
    } else if (c == '\x01') {
      ++i;  // a pause: the tests here use none
    } else {
      Send(std::string(1, c));
      ++i;
    }
  }
}

std::string Printable(const std::string& bytes) {
  std::string out;
  char buf[8];
  // Unsigned, so that bytes from 128 up land in the hex branch with their true value, 0xDB as
  // \xDB, and are not sign-extended.
  for (unsigned char c : bytes) {
    if (c == 27) {
      out += "\\e";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c < 32 || c >= 127) {
      std::snprintf(buf, sizeof buf, "\\x%02X", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

size_t Count(const std::string& in, const std::string& what) {
  size_t n = 0;
  // Matches do not overlap: "aa" is found twice in "aaaa". The searched text must not be empty, or
  // the position would never advance.
  for (size_t p = in.find(what); p != std::string::npos; p = in.find(what, p + what.size())) ++n;
  return n;
}

}  // namespace e2e
