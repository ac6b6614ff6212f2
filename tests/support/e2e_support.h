// End-to-end support: a BBS node in a temporary directory, the real programs
// run on it on the virtual clock, and what can be seen from outside (exit
// code, the screen dump, the caller's bytes, the trace, the door files).
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace e2e {

// A record as a byte image; fields are put at explicit offsets, little endian.
struct RecordImage {
  std::string bytes;
  explicit RecordImage(size_t size) : bytes(size, '\0') {}
  void SetText(size_t offset, const std::string& text);  // length byte + chars
  void SetU8(size_t offset, uint8_t v) { bytes[offset] = static_cast<char>(v); }
  void SetI32(size_t offset, int32_t v);
  void SetReal(size_t offset, double v);
  uint8_t U8(size_t offset) const { return static_cast<uint8_t>(bytes[offset]); }
  int32_t I32(size_t offset) const;
  // Fill every byte outside the listed [offset, offset+size) ranges with a
  // pattern that differs from byte to byte, so a changed byte shows.
  void FillUnused(const std::vector<std::pair<size_t, size_t>>& used);
};

constexpr size_t kDoorRecordSize = 1453;
constexpr size_t kConfigRecordSize = 10000;

// Door information offsets.
namespace door {
constexpr size_t UserName = 0, SecondName = 31, ConferenceAccess = 202, SecurityLevel = 214,
                 UploadCount = 227, DownloadCount = 231, UploadAmount = 235,
                 DownloadAmount = 243, SecondsLeft = 368, SysopChatted = 737,
                 CarrierLost = 740, FlagS = 754, ChatAvailable = 755, StatusBarOn = 756,
                 CaptureOn = 757, FlagF = 758, PagePending = 760, Graphics = 761,
                 LocalSession = 765, ConnectRate = 1114;
}
// Node configuration offsets.
namespace config {
constexpr size_t DoorDirectory = 174, CaptureDirectory = 723, UartIrq = 845,
                 UartVectorText = 846, UartBaseText = 850, FossilSendFlag = 856,
                 ComPortNumber = 857, FossilRequired = 858, LineParity = 862,
                 LineDataBits = 863, LineStopBits = 864, BarForeground = 1546,
                 BarBackground = 1547, BarHighlight = 1548, IgnoreLocalColour = 1553,
                 PagerTones = 1562, SysopMacros = 2313;
}

// The sample node: the caller "Demo Caller" of "Sample Town", 3600 seconds
// left, ANS, status bar on, sysop available, a local session; the door
// directory C:\BBS\PAGER\, tones on, COM1, a FOSSIL driver not required,
// bar colours 15 on 1, highlight 14.
RecordImage SampleDoorRecord();
RecordImage SampleConfig();

// The used byte ranges of the door record (everything else is not used).
std::vector<std::pair<size_t, size_t>> DoorRecordUsedRanges();

// The local screen as VANTOREL_SCREEN wrote it.
struct Screen {
  int rows = 0, cursor_col = 0, cursor_row = 0;
  bool cursor_shown = false;
  std::vector<std::string> text;          // per row, 80 CP437 bytes
  std::vector<std::vector<uint8_t>> attr;  // per row, 80 attributes
  bool valid = false;
  // 1-based row and column.
  std::string Row(int row) const { return text.at(row - 1); }
  std::string At(int row, int col, size_t len) const { return Row(row).substr(col - 1, len); }
  uint8_t Attr(int row, int col) const { return attr.at(row - 1).at(col - 1); }
  std::string RowTrimmed(int row) const;
  std::string Dump() const;  // for failure messages
};
Screen ParseScreen(const std::string& dump);

struct TraceLine {
  double seconds = 0;
  std::string event;
};
std::vector<TraceLine> ParseTrace(const std::string& text);

struct Outcome {
  int exit_code = -1;  // -1: killed (time-out) or did not run
  std::string err;     // standard error
  bool timed_out = false;
};

// A BBS node in a fresh temporary directory, which is drive C:. The BBS
// directory is C:\BBS\ (host DIR/BBS), the door runs in C:\BBS\PAGER\.
class Node {
 public:
  explicit Node(int node = 1);
  ~Node();
  Node(const Node&) = delete;
  Node& operator=(const Node&) = delete;

  int node_number;
  RecordImage door = SampleDoorRecord();
  RecordImage config = SampleConfig();
  int door_records = 1;               // copies of `door` written to KVDOOR
  bool write_config = true, write_door = true;
  std::string clock = "2026-01-01T12:00:00";
  std::string keys;                   // local keys script (empty: none)
  bool caller = false;                // COM1 is a scripted caller
  std::string caller_script;          // what the caller sends
  bool fossil_absent = false;
  std::map<std::string, std::string> env;  // more settings (or overrides)
  std::vector<std::string> args{"1"};
  std::string system = "C:\\BBS\\";   // SYSTEM; "\x01" leaves it unset
  std::string cwd_relative = "BBS/PAGER";

  // Run build/bin/<program> on the node. Writes the door files and scripts
  // first (unless already run once: then the files are left as they are).
  Outcome Run(const std::string& program);

  const std::string& Dir() const { return dir_; }
  std::string ReadFile(const std::string& relative) const;
  bool Exists(const std::string& relative) const;
  void WriteFile(const std::string& relative, const std::string& bytes) const;
  std::string DoorFile() const;  // BBS/PAGER/KVDOOR.<node> as it is now
  std::string Sent() const;      // the caller's bytes (empty when none)
  bool SentFileExists() const;
  Screen ScreenDump() const;
  std::vector<TraceLine> Trace() const;
  std::string TraceText() const;

 private:
  void WriteTree();
  std::string dir_;
  bool written_ = false;
};

// Every program under test ("vantorel-fossil", "vantorel-uart").
std::string ProgramPath(const std::string& program);

// The caller's stream that the colour-code translation and the output paths
// make of the door's texts, built without the door's code.
class CallerStream {
 public:
  explicit CallerStream(bool ansi) : ansi_(ansi) {}
  void SetAnsi(bool ansi) { ansi_ = ansi; }
  // A colour-coded text (WriteCoded) and with CR LF (WriteCodedLn).
  void Coded(const std::string& text);
  void CodedLn(const std::string& text) { Coded(text + "\r\n"); }
  // A text sent as it is (WriteAnsi), and with CR LF.
  void Ansi(const std::string& text);
  void AnsiLn(const std::string& text) { Ansi(text + "\r\n"); }
  void Goto(int row, int col);
  const std::string& Bytes() const { return out_; }

 private:
  void Send(const std::string& s);
  bool ansi_;
  char last_background_ = 0;
  std::string out_;
};

// Show bytes readably in failure messages (ESC as \e, controls as \xNN).
std::string Printable(const std::string& bytes);
// How many times `what` occurs in `in`.
size_t Count(const std::string& in, const std::string& what);

}  // namespace e2e
