// del=bs: the Backspace key of today's terminals sends DEL (127), where the
// door, as DOS programs do, takes Backspace as 8 and 127 as a glyph. Every
// 127 the caller sends reaches the door as 8; the door's bytes pass as they
// are. The `utf8` and `detect` options bring this with them, since the
// terminals they are for send DEL.
#pragma once
#include "platform/host/link/link_codec.h"

namespace host {

class DelAsBackspaceCodec : public LinkCodec {
 public:
  void Encode(const uint8_t* in, size_t n, std::string* out) override;
  void Decode(const uint8_t* in, size_t n, std::string* out, std::string* reply) override;
};

}  // namespace host
