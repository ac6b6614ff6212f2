// What the emulated PC needs from the host it runs on. platform/host/ implements
// these; the devices in platform/pc/ see nothing of the host but these interfaces.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace pc {

constexpr uint64_t kNever = UINT64_MAX;

// A local civil date and time (what DOS date/time services report).
struct CivilTime {
  int year = 2026, month = 1, day = 1;
  int hour = 12, minute = 0, second = 0, hundredths = 0;
  int weekday = 4;  // 0 = Sunday
};

// The host's clock. Emulated time is counted in microseconds since the program
// started. On the real clock it follows the host's monotonic clock; on the
// virtual clock it moves only inside Idle().
class HostClock {
 public:
  virtual ~HostClock() = default;
  virtual uint64_t Now() = 0;
  // Let time pass until `until` (emulated microseconds) or until something may
  // have arrived from the host (a link, the keyboard), whichever comes first.
  // Real clock: blocks in the host (poll) at most until `until`. Virtual clock:
  // jumps to the earlier of `until` and the next scripted event.
  virtual void Idle(uint64_t until) = 0;
  // The local date and time at emulated time `micros`.
  virtual CivilTime LocalTimeAt(uint64_t micros) = 0;
  // Whether an idle poll may rest past the next timer tick when the program
  // said it has nothing due before then. A clock that follows the host's
  // time may: the program runs again when it said, or when input comes. The
  // virtual clock moves by a tick at most, so that runs stay as they are.
  virtual bool RestsPastTicks() const { return false; }
};

// What a COM port is plugged into: a byte link with modem lines.
class SerialLink {
 public:
  virtual ~SerialLink() = default;
  // Bytes from the caller that have arrived by now (protocol bytes such as
  // telnet commands already removed). Returns how many were stored, <= max.
  virtual size_t Read(uint8_t* buf, size_t max) = 0;
  // Bytes to the caller. Returns how many the link took now; a link that
  // cannot take more holds the rest back, as a slow line would.
  virtual size_t Write(const uint8_t* buf, size_t n) = 0;
  // Data carrier detect as the link reports it.
  virtual bool Carrier() = 0;
  // The modem's outputs as the UART's modem status register shows them:
  // CTS 10h, DSR 20h, RI 40h, DCD 80h. A link without real modem lines has
  // a modem that is always ready (CTS, DSR), never rings, and has carrier
  // while the connection lasts.
  static constexpr uint8_t kCts = 0x10, kDsr = 0x20, kRing = 0x40, kDcd = 0x80;
  virtual uint8_t ModemInputs() { return static_cast<uint8_t>(kCts | kDsr | (Carrier() ? kDcd : 0)); }
  // The line rate and character format the door programmed (a real serial
  // device applies them; other links only note them).
  virtual void SetLine(uint32_t rate, uint8_t data_bits, char parity, uint8_t stop_bits) = 0;
  // DTR and RTS as the door drives them; dropping DTR hangs the link up.
  virtual void SetModemLines(bool dtr, bool rts) = 0;
  // True when the `pace` option asks for line-rate timing.
  virtual bool Paced() const = 0;
  // True when Read, Carrier and ModemInputs would answer now as they did at
  // the last look, and go on doing so until the host next waits: a link
  // whose news (input, a hang-up) comes only through the host's waits. A
  // device need not look at such a link between two waits. Write may end
  // that (it can find the connection gone).
  virtual bool UnchangedSinceLastLook() const { return false; }
  // At every end of the program: push out what is still pending and leave
  // the link as its kind requires (handed-over links stay open).
  virtual void Finish() = 0;
};

// Where local keys come from (the terminal view, a key script).
class KeySource {
 public:
  virtual ~KeySource() = default;
  // The next PC key that is due by now, if any: low byte the character
  // (0 for an extended key), high byte the scan code.
  virtual bool Take(uint16_t* key) = 0;
};

// Where the local screen is shown (the terminal view); told after the screen
// or the cursor may have changed. It reads the PC's video state itself.
class ScreenSink {
 public:
  virtual ~ScreenSink() = default;
  virtual void ScreenChanged() = 0;
  // The speaker started sounding a tone (the view may ring the bell).
  virtual void ToneStarted() {}
  // At every end of the program: draw the last state, restore the terminal.
  virtual void Finish() = 0;
};

// What the door told the machine it is doing (interrupt 2Fh, multiplex.h).
enum class ActivityKind : uint8_t { Idle = 0, WaitingForReason = 1, Paging = 2, InChat = 3 };
struct Activity {
  ActivityKind kind = ActivityKind::Idle;
  std::string caller;  // CP437, as the door has it
  std::string reason;  // CP437; only while paging
  int64_t seconds_left = 0;
};

// Told every time the door reports its activity (the local console's watch
// list, the page alert).
class ActivitySink {
 public:
  virtual ~ActivitySink() = default;
  virtual void ActivityReported(const Activity& activity) = 0;
};

// Receives device events for VANTOREL_TRACE ("tone 100", "COM2 line 2400 8N1").
// The sink adds the time stamp.
class TraceSink {
 public:
  virtual ~TraceSink() = default;
  virtual void Event(const std::string& text) = 0;
};

// The host file system as DOS files need it. Paths are host paths; errors are
// DOS error numbers (2, 3, 4, 5, 101...), 0 for success.
class HostFileSystem {
 public:
  virtual ~HostFileSystem() = default;
  virtual int Open(const std::string& path, bool write, bool create_truncate, int* handle) = 0;
  virtual int OpenAppend(const std::string& path, int* handle) = 0;
  virtual int Read(int handle, uint8_t* buf, size_t n, size_t* got) = 0;
  virtual int Write(int handle, const uint8_t* buf, size_t n) = 0;
  virtual int Size(int handle, uint64_t* size) = 0;
  virtual int Sync(int handle) = 0;
  virtual int Close(int handle) = 0;
  virtual int Rename(const std::string& from, const std::string& to) = 0;  // replaces `to`
  virtual int Remove(const std::string& path) = 0;
  // Cut an open file to `size` bytes (to take back a write that could not be
  // completed).
  virtual int Truncate(int handle, uint64_t size) = 0;
  // The file that `path` stands for once symbolic links in its last name are
  // followed: the file a replacement has to take the place of. The path
  // itself when it is no link (or does not exist).
  virtual std::string FollowLinks(const std::string& path) = 0;
  // A new file, open for writing, to take the place of `target` by a rename:
  // in target's directory, under a name made of target's name and a part no
  // one can know in advance, created exclusively and never through a
  // symbolic link, with the mode (and the owner and group, where the process
  // may set them) of `target` when it exists.
  virtual int CreateReplacement(const std::string& target, std::string* path, int* handle) = 0;
  // Remove the files that CreateReplacement made for `target` and that are
  // still there (a program killed while replacing it); nothing else.
  virtual void RemoveStaleReplacements(const std::string& target) = 0;
  virtual bool IsDirectory(const std::string& path) = 0;
  virtual bool IsFile(const std::string& path) = 0;
  virtual bool ListDirectory(const std::string& path, std::vector<std::string>* names) = 0;
};

}  // namespace pc
