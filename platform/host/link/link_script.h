// script:FILE: a scripted caller. Its bytes come over the line when their
// time comes on the PC's emulated clock: every <wait:S> puts S seconds
// between the item before it and the item after it, counted from the start
// of the program. A due byte waits on the line until the PC takes it, and is
// not lost. <hangup> drops the carrier at its time, and nothing after it is
// delivered; at the end of the script the carrier stays up. What the door
// sends is taken at once and goes nowhere.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>
#include "platform/host/link/link_transport.h"
#include "platform/host/link/script_parser.h"

namespace host {

// The emulated time in microseconds since the program started.
using EmulatedClock = uint64_t (*)();

class ScriptTransport : public LinkTransport {
 public:
  ScriptTransport(std::vector<ScriptItem> items, EmulatedClock now);

  size_t Receive(uint8_t* buf, size_t max) override;
  size_t Send(const uint8_t*, size_t n) override { return n; }
  bool Connected() const override;
  uint64_t NextDue() const override;
  void HangUp() override { hung_up_ = true; }
  void Finish() override {}

 private:
  struct Timed {
    uint64_t due;
    ScriptItem::Kind kind;
    uint8_t value;
  };
  std::vector<Timed> timed_;  // bytes and the hang-up, each with its time
  size_t next_ = 0;
  EmulatedClock now_;
  bool hung_up_ = false;
};

// Reads and parses FILE; nullptr with *error naming the file (and the token
// when one is malformed).
std::unique_ptr<LinkTransport> OpenScript(const std::string& path, EmulatedClock now,
                                          std::string* error);

}  // namespace host
