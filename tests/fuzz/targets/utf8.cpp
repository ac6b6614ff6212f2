// The UTF-8 layer of a link: what a UTF-8 terminal types, cut into reads
// where the input says, and the door's CP437 bytes encoded.
#include "platform/host/link/link_utf8.h"
#include "tests/fuzz/fuzz_link_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  host::Utf8Codec codec;
  fuzz::DecodeAndEncode(codec, data, size);
  return 0;
}
