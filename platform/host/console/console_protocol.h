// The local console's wire protocol, between a door that serves its console
// on a Unix socket (VANTOREL_CONSOLE=listen:PATH) and vantorel-console.
//
// Every message is a frame: one type byte, the payload's length as two bytes
// little-endian, then the payload. Numbers are little-endian; texts are UTF-8
// with a two-byte length in front.
//
// From the console, first of all (anything else closes the connection):
//   'V'  view: the screen, the speaker and the activity come, keys may go.
//        One viewer at a time: a new one takes over and the old one gets 'T'.
//   'W'  watch: only the activity comes (the watch list); any number of
//        watchers up to a limit (eleven).
//   A connection that has said neither within three seconds is closed; a
//   place for a viewer is always kept.
// Then, from a viewer:
//   'K'  u16 key: a PC key for the local keyboard (low byte the character,
//        0 for an extended key, high byte the scan code).
// From the door:
//   'H'  u8 protocol version (1), text node: the hello, first on every
//        connection that is let in.
//   'S'  u8 rows, then runs of u16 first cell (row * 80 + column, 0-based),
//        u16 count, count * 2 bytes (character, attribute): screen cells that
//        changed. The first after 'V' holds every cell.
//   'C'  u8 column, u8 row (1-based), u8 shown, u8 first and u8 last scan
//        line: the hardware cursor.
//   'B'  the speaker sounded (the console rings its bell).
//   'A'  u8 activity (0 idle, 1 waiting for the reason, 2 paging, 3 in chat),
//        i32 seconds the caller had left when it was said, text caller,
//        text reason (only while paging).
//   'T'  another console has taken the view over; the door closes this one.
//   'E'  i32 exit code: the door is ending; the connection closes after it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace host::console {

constexpr uint8_t kProtocolVersion = 1;
constexpr size_t kFrameHeader = 3;
constexpr size_t kMaxPayload = 0xFFFF;

enum FrameType : uint8_t {
  kView = 'V',
  kWatch = 'W',
  kKey = 'K',
  kHello = 'H',
  kScreen = 'S',
  kCursor = 'C',
  kBell = 'B',
  kActivityFrame = 'A',
  kTakenOver = 'T',
  kEnded = 'E',
};

struct Frame {
  uint8_t type = 0;
  std::string payload;
};

// Appends one frame. A payload longer than kMaxPayload is a fault of the
// caller and is cut.
void AppendFrame(std::string& out, uint8_t type, const std::string& payload = std::string());

// Collects bytes as they arrive and hands out whole frames.
class FrameReader {
 public:
  void Add(const char* bytes, size_t n) { buffer_.append(bytes, n); }
  bool Next(Frame* frame);

 private:
  std::string buffer_;
  size_t pos_ = 0;
};

// Building and reading payloads.
void PutU8(std::string& out, uint8_t v);
void PutU16(std::string& out, uint16_t v);
void PutI32(std::string& out, int32_t v);
void PutText(std::string& out, const std::string& text);

class PayloadReader {
 public:
  explicit PayloadReader(const std::string& payload) : p_(payload) {}
  bool U8(uint8_t* v);
  bool U16(uint16_t* v);
  bool I32(int32_t* v);
  bool Text(std::string* text);
  bool Bytes(size_t n, std::string* out);
  bool AtEnd() const { return pos_ == p_.size(); }

 private:
  const std::string& p_;
  size_t pos_ = 0;
};

// The screen as the screen and cursor frames carry it: rows of 80 cells of
// character (code page 437) and attribute, and the hardware cursor. A
// console needs no more of the PC than this.
struct ConsoleScreen {
  int rows = 0;                         // 0: no screen yet
  int cursor_col = 1, cursor_row = 1;   // 1-based
  bool cursor_shown = true;
  uint8_t cursor_start = 6, cursor_end = 7;  // scan lines
  const uint8_t* cells = nullptr;       // rows * 160 bytes
};

// What the activity frame carries.
struct ActivityReport {
  uint8_t kind = 0;
  int32_t seconds_left = 0;
  std::string caller, reason;  // UTF-8
};
std::string ActivityPayload(const ActivityReport& report);
bool ReadActivity(const std::string& payload, ActivityReport* report);

// A screen frame's payload for the cells of `now` that differ from `before`
// (every cell when `before` is empty or of another size); runs of changed
// cells, with unchanged gaps of a few cells taken in rather than starting a
// new run. Empty when nothing changed. Cells are rows * 160 bytes.
std::string ScreenPayload(int rows, const std::vector<uint8_t>& before, const uint8_t* now);
// Applies a screen payload to `cells` (resized to the rows it names).
bool ApplyScreen(const std::string& payload, int* rows, std::vector<uint8_t>* cells);

// What the cursor frame carries: the hardware cursor, 1-based, and its scan
// lines.
struct CursorReport {
  uint8_t col = 1, row = 1;
  bool shown = true;
  uint8_t start = 6, end = 7;
};
// Reads a cursor frame's payload into `cursor`, which is left as it was when
// the payload is short.
bool ReadCursor(const std::string& payload, CursorReport* cursor);

}  // namespace host::console
