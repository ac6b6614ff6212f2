// The colour-code writer (@Xnn and the like) in a session: the first byte
// sets up the session, the rest is written in pieces of up to 255 bytes.
#include <string>
#include "doorkit/console/colour_codes.h"
#include "tests/fuzz/fuzz_session.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Input input(data, size);
  const uint8_t flags = input.Byte();
  const std::string bytes = input.Rest();
  fuzz::InSession(flags, [&] {
    for (size_t at = 0; at < bytes.size(); at += Text::kMax)
      WriteCoded(Text(std::string_view(bytes).substr(at, Text::kMax)));
  });
  return 0;
}
