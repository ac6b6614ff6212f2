// The detect stage of a link: a caller's terminal answering (or not) between
// keys, cut into reads where the input says; then the questions settled and
// the door's bytes encoded for what was found.
#include "platform/host/link/link_detect.h"
#include "tests/fuzz/fuzz_session.h"

namespace {

uint64_t Now() { return 0; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Input input(data, size);
  const size_t cut = input.Byte();
  const std::string bytes = input.Rest();
  host::DetectCodec stage(&Now, false, false);
  std::string wire, keys, reply, held;
  stage.Ask(&wire);
  for (size_t at = 0; at < bytes.size();) {
    const size_t n = std::min(bytes.size() - at, cut + 1);
    stage.Decode(reinterpret_cast<const uint8_t*>(bytes.data()) + at, n, &keys, &reply);
    at += n;
  }
  // Nothing reaches the door before the questions are settled.
  if (!keys.empty()) __builtin_trap();
  stage.End(&keys, &held);
  const host::CallerTerminal& found = stage.Found();
  if (found.answers < 0 || found.answers > host::CursorReports::kWanted) __builtin_trap();
  // Every byte is a key or part of an answer (UTF-8 decoding only shrinks).
  if (keys.size() > bytes.size()) __builtin_trap();
  std::string out;
  stage.Encode(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &out);
  if (out.size() < bytes.size()) __builtin_trap();
  return 0;
}
