// A WebSocket message from the web console's page, as the server reads it:
// anything but a message of the page's is refused, an attach names a node
// the console protocol can have, and every key is a PC key. The same input,
// taken as two screens, is drawn into the screen message the page gets,
// which must be JSON whose runs lie within the screen.
#include <sodium.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "web/browser_messages.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  if (auto m = web::ReadPageMessage(text)) {
    if (text.size() > web::kMaxMessage) __builtin_trap();
    if (m->kind == web::PageMessage::kAttach && (m->node < 1 || m->node > 255)) __builtin_trap();
    for (uint16_t key : m->keys)
      if (key == 0) __builtin_trap();
  }
  web::NamedKey(text);

  // Two screens of the input's bytes: the cells that differ, as JSON.
  const size_t cells = size / 4;
  if (cells == 0) return 0;
  std::vector<uint8_t> before(data, data + 2 * cells), now(data + 2 * cells, data + 4 * cells);
  const std::string message = web::ScreenMessage(1, size % 2 ? std::vector<uint8_t>() : before, now);
  const auto j = nlohmann::json::parse(message, nullptr, false);
  if (j.is_discarded() || j["t"] != "screen") __builtin_trap();
  for (const auto& run : j["runs"]) {
    const size_t first = run[0].get<size_t>();
    const std::string attrs = run[2].get<std::string>();
    if (attrs.size() % 2 != 0 || first + attrs.size() / 2 > cells) __builtin_trap();
  }
  return 0;
}
