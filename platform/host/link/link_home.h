// home: for a caller's terminal that does not move its cursor home when the
// screen is cleared (xterm and the terminals modelled on it, which the VT100
// emulators of terminal programs are), unlike the BBS terminals the door's
// screens are made for: every clear of the whole screen (ESC [ 2 J) is
// followed by a cursor home (ESC [ H), so that what the door draws next lands
// where it would on a BBS terminal. On a terminal that homes by itself the
// added home changes nothing. What the caller types passes unchanged.
#pragma once
#include "platform/host/link/link_codec.h"

namespace host {

class HomeOnClearCodec : public LinkCodec {
 public:
  void Encode(const uint8_t* in, size_t n, std::string* out) override;
  void Decode(const uint8_t* in, size_t n, std::string* out, std::string* reply) override;
 private:
  uint32_t matched_ = 0;  // how many bytes of ESC [ 2 J came last, in any call
};

}  // namespace host
