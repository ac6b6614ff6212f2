// The UTF-8 layer of a link: what a UTF-8 terminal types, cut into reads
// where the input says, and the door's CP437 bytes encoded.
#include <string>
#include "platform/host/link/link_utf8.h"
#include "tests/fuzz/fuzz_session.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Input input(data, size);
  const size_t cut = input.Byte();
  const std::string bytes = input.Rest();
  host::Utf8Codec codec;
  std::string out, reply;
  for (size_t at = 0; at < bytes.size();) {
    const size_t n = std::min(bytes.size() - at, cut + 1);
    codec.Decode(reinterpret_cast<const uint8_t*>(bytes.data()) + at, n, &out, &reply);
    at += n;
  }
  if (out.size() > bytes.size()) __builtin_trap();
  std::string wire;
  codec.Encode(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &wire);
  if (wire.size() < bytes.size()) __builtin_trap();
  return 0;
}
