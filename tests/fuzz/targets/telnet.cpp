// The telnet layer of a link: what a client sends, cut into reads where the
// input says, and the door's bytes encoded.
#include "platform/host/link/link_telnet.h"
#include "tests/fuzz/fuzz_link_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  host::TelnetCodec codec;
  fuzz::DecodeAndEncode(codec, data, size);
  return 0;
}
