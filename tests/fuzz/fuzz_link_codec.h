// What the fuzz targets of a link's codecs share: what the other end sends,
// cut into reads where the input says, and the door's bytes encoded.
#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include "platform/host/link/link_codec.h"
#include "tests/fuzz/fuzz_session.h"

namespace fuzz {

// The first byte of the input is one less than the size of a read; the rest
// is decoded in reads of that size after the codec's start, then encoded
// whole. Stops the program where what reaches the door is more than came
// in, or the encoded bytes are fewer than the door's.
inline void DecodeAndEncode(host::LinkCodec& codec, const uint8_t* data, size_t size) {
  Input input(data, size);
  const size_t cut = input.Byte();
  const std::string bytes = input.Rest();
  std::string reply;
  codec.Start(&reply);
  std::string out;
  for (size_t at = 0; at < bytes.size();) {
    const size_t n = std::min(bytes.size() - at, cut + 1);
    codec.Decode(reinterpret_cast<const uint8_t*>(bytes.data()) + at, n, &out, &reply);
    at += n;
  }
  if (out.size() > bytes.size()) __builtin_trap();
  std::string wire;
  codec.Encode(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &wire);
  if (wire.size() < bytes.size()) __builtin_trap();
}

}  // namespace fuzz
