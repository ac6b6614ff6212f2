// A link's transport held in memory for the tests of links: the test puts
// the peer's bytes in, reads what was sent, and decides how much the
// transport takes at a time, whether the carrier is there and which modem
// lines are on. Header-only, as link_test_io.h.
#pragma once
#include <algorithm>
#include <cstdint>
#include <string>

#include "platform/host/link/link_transport.h"

namespace linktest {

struct Wire {
  std::string sent;       // what the transport took
  std::string incoming;   // what the peer has sent, not yet received
  size_t room = SIZE_MAX; // bytes the transport takes before it is full
  bool connected = true;
  bool hung_up = false;
  bool finished = false;
  int fd = -1;            // reported for the waits; the link only polls it
  int sends = 0;          // calls of Send that offered bytes
  int lines = -1;         // modem lines (MSR bits), -1: a transport without them
};

class MemoryTransport : public host::LinkTransport {
 public:
  explicit MemoryTransport(Wire* w) : w_(w) {}
  size_t Receive(uint8_t* buf, size_t max) override {
    size_t n = std::min(max, w_->incoming.size());
    w_->incoming.copy(reinterpret_cast<char*>(buf), n);
    w_->incoming.erase(0, n);
    return n;
  }
  size_t Send(const uint8_t* buf, size_t n) override {
    if (!w_->connected) return n;
    if (n > 0) ++w_->sends;
    size_t take = std::min(n, w_->room);
    w_->sent.append(reinterpret_cast<const char*>(buf), take);
    w_->room -= take;
    return take;
  }
  bool Connected() const override { return w_->connected; }
  uint8_t ModemInputs() const override {
    if (w_->lines < 0) return LinkTransport::ModemInputs();
    return static_cast<uint8_t>(w_->lines);
  }
  int InputFd() const override { return w_->connected ? w_->fd : -1; }
  int OutputFd() const override { return w_->connected ? w_->fd : -1; }
  void HangUp() override {
    w_->connected = false;
    w_->hung_up = true;
  }
  void Finish() override { w_->finished = true; }

 private:
  Wire* w_;
};

}  // namespace linktest
