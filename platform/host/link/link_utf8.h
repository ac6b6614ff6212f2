// utf8: for a caller whose terminal speaks UTF-8 rather than CP437. Bytes
// 128-255 from the door go out as the UTF-8 form of their CP437 glyph, 0-127
// as they are (control bytes and ANSI sequences are ASCII). What the caller
// types arrives as the CP437 byte of each character; a character with no
// CP437 form, and anything that is not well-formed UTF-8, is dropped.
#pragma once
#include "platform/host/link/link_codec.h"

namespace host {

class Utf8Codec : public LinkCodec {
 public:
  void Encode(const uint8_t* in, size_t n, std::string* out) override;
  void Decode(const uint8_t* in, size_t n, std::string* out, std::string* reply) override;

 private:
  char32_t code_point_ = 0;
  int needed_ = 0;     // continuation bytes still to come
  char32_t minimum_ = 0;  // smallest code point of the sequence's length
};

}  // namespace host
