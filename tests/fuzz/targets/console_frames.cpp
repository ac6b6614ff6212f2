// What a door (or whatever serves the socket) sends vantorel-console: the
// frames as the console reads them, the screen and activity payloads, and
// every text made safe for the terminal, which must then hold no control.
#include <cstdint>
#include <string>
#include <vector>

#include "console/door_text.h"
#include "platform/host/console/console_protocol.h"

namespace {

void CheckPrintable(const std::string& text) {
  for (size_t i = 0; i < text.size(); ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b < 0x20 || b == 0x7F) __builtin_trap();
    // A C1 control as UTF-8 (C2 80..9F).
    if (b == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) < 0xA0) __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace host::console;
  FrameReader reader;
  // In two pieces, as a socket may hand them over.
  const size_t half = size / 2;
  reader.Add(reinterpret_cast<const char*>(data), half);
  std::vector<Frame> frames;
  Frame f;
  while (reader.Next(&f)) frames.push_back(f);
  reader.Add(reinterpret_cast<const char*>(data) + half, size - half);
  while (reader.Next(&f)) frames.push_back(f);
  int rows = 0;
  std::vector<uint8_t> cells;
  for (const Frame& frame : frames) {
    PayloadReader r(frame.payload);
    if (frame.type == kHello) {
      uint8_t version;
      std::string node;
      if (r.U8(&version) && r.Text(&node)) CheckPrintable(vconsole::PrintableText(node, 40));
    } else if (frame.type == kScreen) {
      if (ApplyScreen(frame.payload, &rows, &cells) && cells.size() != static_cast<size_t>(rows) * 160)
        __builtin_trap();
    } else if (frame.type == kActivityFrame) {
      ActivityReport a;
      if (ReadActivity(frame.payload, &a)) {
        CheckPrintable(vconsole::PrintableText(a.caller, 80));
        CheckPrintable(vconsole::PrintableText(a.reason, 80));
      }
    }
    CheckPrintable(vconsole::PrintableText(frame.payload, 1 << 16));
  }
  return 0;
}
