// The ANSI interpreter, fed through WriteAnsi in a session: the first byte
// sets up the session, the rest is written in pieces of up to 255 bytes.
#include "doorkit/console/output_pipeline.h"
#include "tests/fuzz/fuzz_session.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::WriteInSession(data, size, WriteAnsi);
  return 0;
}
