/*
 * Translates between the door's CP437 bytes and the caller's UTF-8; decoding keeps an unfinished
 * sequence in the members, so a character split between two Decode calls still comes out whole.
 */
#include "platform/host/link/link_utf8.h"

#include "platform/host/text/cp437.h"

namespace host {

void Utf8Codec::Encode(const uint8_t* in, size_t n, std::string* out) {
  for (size_t i = 0; i < n; ++i) {
    if (in[i] < 0x80)
      out->push_back(static_cast<char>(in[i]));
    else
      AppendUtf8(*out, Cp437ToUnicode(in[i]));
  }
}

void Utf8Codec::Decode(const uint8_t* in, size_t n, std::string* out, std::string*) {
  for (size_t i = 0; i < n; ++i) {
    uint8_t b = in[i];
    if (needed_ > 0) {
      if ((b & 0xC0) == 0x80) {
        // Each continuation byte adds six low bits: E2 94 80 goes from 0x2 through 0x94 to 0x2500.
        code_point_ = (code_point_ << 6) | (b & 0x3F);
        if (--needed_ == 0) {
          // The minimum turns away overlong forms: C0 80 yields 0, below 0x80.
          bool valid = code_point_ >= minimum_ && code_point_ <= 0x10FFFF &&
                       !(code_point_ >= 0xD800 && code_point_ <= 0xDFFF);
          int cp437 = valid ? UnicodeToCp437(code_point_) : -1;
          if (cp437 >= 0) out->push_back(static_cast<char>(cp437));
        }
        continue;
      }
      needed_ = 0;  // a broken sequence: dropped, and this byte starts afresh
    }
    if (b < 0x80) {
      out->push_back(static_cast<char>(b));
    } else if ((b & 0xE0) == 0xC0) {
      code_point_ = b & 0x1F;
      needed_ = 1;
      minimum_ = 0x80;
    } else if ((b & 0xF0) == 0xE0) {
      code_point_ = b & 0x0F;
      needed_ = 2;
      minimum_ = 0x800;
    } else if ((b & 0xF8) == 0xF0) {
      // F5 to F7 match here too; the 0x10FFFF limit drops them once complete.
      code_point_ = b & 0x07;
      needed_ = 3;
      minimum_ = 0x10000;
    }
    // A stray continuation byte or an invalid lead byte is dropped.
  }
}

}  // namespace host
