// What the fuzz targets of the door kit share: a test PC with a door
// session on it (the caller on COM2 through the FOSSIL driver), made fresh
// for every input so that no input depends on the one before.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include "doorkit/console/text.h"
#include "tests/support/test_pc.h"

namespace fuzz {

// Bytes taken from the front of a fuzz input, one at a time; 0 once it is used up.
class Input {
 public:
  Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  uint8_t Byte() { return pos_ < size_ ? data_[pos_++] : 0; }
  // The rest of the input.
  std::string Rest() {
    std::string rest(reinterpret_cast<const char*>(data_) + pos_, size_ - pos_);
    pos_ = size_;
    return rest;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

// A session as the door kit has it after its start-up, set from `flags`:
// bit 0 a local session, bit 1 the status bar on, bit 2 plain text (ASC)
// instead of ANSI, bit 3 the node ignores local colour. `fn` runs in it; the
// program may end inside.
void InSession(uint8_t flags, const std::function<void()>& fn);

// A writer of the door kit fed the input: the first byte sets up the session
// as InSession has it, the rest is written with `write` in pieces of up to
// Text::kMax bytes.
void WriteInSession(const uint8_t* data, size_t size, void (*write)(const Text&));

}  // namespace fuzz
