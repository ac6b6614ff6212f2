// A PC for unit tests: virtual clock, a fresh temporary directory that is both
// drive C: and the current directory, in-memory caller links, and an end of
// the program that comes back to the test instead of exiting.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>
#include "platform/pc/machine.h"

namespace testpc {

// A caller link held in memory.
class MemoryLink : public pc::SerialLink {
 public:
  // Bytes the caller sends (they arrive at once).
  void Feed(const std::string& bytes);
  // Bytes that arrive while the PC reads the link for the nth time from now
  // (1: the next read), as bytes do that come in between two looks at a
  // line; fed_at is then the emulated time they came.
  void FeedOnRead(int nth, const std::string& bytes);
  uint64_t fed_at = 0;
  void SetCarrier(bool up);
  // Everything the door sent so far.
  const std::string& Sent() const { return sent_; }
  void ClearSent() { sent_.clear(); }
  uint32_t rate = 0;
  uint8_t data_bits = 0, stop_bits = 0;
  char parity = 0;
  bool dtr = true, rts = true;
  bool paced = false;
  bool finished = false;
  // A peer that does not read: the link takes nothing while set.
  bool refusing = false;

  size_t Read(uint8_t* buf, size_t max) override;
  size_t Write(const uint8_t* buf, size_t n) override;
  bool Carrier() override { return carrier_; }
  void SetLine(uint32_t r, uint8_t d, char p, uint8_t s) override;
  void SetModemLines(bool d, bool r) override { dtr = d; rts = r; }
  bool Paced() const override { return paced; }
  void Finish() override { finished = true; }

 private:
  std::string in_, sent_;
  int reads_to_feed_ = 0;
  std::string to_feed_;
  bool carrier_ = true;
};

struct Options {
  std::vector<std::string> args;         // command line after the program name
  std::vector<std::string> environment;  // NAME=value
  pc::Adapter video = pc::Adapter::Vga;
  int rows = 25;
  int cursor_col = 1, cursor_row = 1;
  bool fossil_resident = true;
  // The UART build's PC: UARTs on the com_links ports, no FOSSIL driver.
  bool uarts = false;
  // Last changes to the machine before it starts (a chip type, a base
  // address, a link of the test's own).
  std::function<void(pc::MachineConfig&)> configure;
  std::vector<int> com_links;            // COM port numbers (1-8) given a MemoryLink
  std::vector<std::pair<int, uint32_t>> locked_rates;  // COM port number, rate= of its link
  std::string start_time = "2026-01-01T12:00:00";
  std::string keys_script;               // local keys, script syntax
  size_t heap_bytes = 300000;
  bool machine_ps2 = false;
  // The clock lets idle polls rest until the program's next deadline, as
  // the real clock does (the virtual clock otherwise moves a tick a poll).
  bool rests_past_ticks = false;
  // More drives besides C:: the letter and a directory below Dir().
  std::vector<std::pair<char, std::string>> drives;
  // Files to use instead of the host's (to inject faults); not owned.
  pc::HostFileSystem* files = nullptr;
};

// The program ended (pc::Halt) inside a test.
struct ProgramEnded {
  int code;
};

class TestPc {
 public:
  explicit TestPc(Options options = {});
  ~TestPc();
  TestPc(const TestPc&) = delete;
  TestPc& operator=(const TestPc&) = delete;

  const std::string& Dir() const { return dir_; }     // host directory of C:\ and "."
  void WriteFile(const std::string& relative, const std::string& bytes);
  std::string ReadFile(const std::string& relative) const;
  bool Exists(const std::string& relative) const;

  MemoryLink& Com(int n);                  // a port listed in com_links
  void TypeKeys(const std::string& script);  // queue local keys (script syntax)

  // The screen: a row's 80 characters as bytes, a cell's attribute.
  std::string Row(int row) const;
  uint8_t Attr(int row, int col) const;
  std::vector<std::string> Trace() const;  // trace lines so far, with time stamps
  // The lines the PC gave the host for standard error (also written there).
  std::vector<std::string> ErrorOutput() const;

  // Run fn; the exit code when the program ended inside it, -1 when fn returned.
  int Run(const std::function<void()>& fn);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  std::string dir_;
};

}  // namespace testpc
