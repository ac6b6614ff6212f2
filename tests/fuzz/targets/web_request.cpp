// The pieces of a browser's request that vantorel-web reads itself: the
// input's first line is a name, the rest a text, taken as a Cookie header,
// a form or query, a percent-encoded value, a one-tap link's token and a
// console socket's name. What is read lies within what was given, and a
// token or socket name that is taken is exactly the one that would be made.
#include <sodium.h>

#include <string>

#include "web/node_directory.h"
#include "web/page_token.h"
#include "web/web_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (sodium_init() < 0) __builtin_trap();
  const std::string input(reinterpret_cast<const char*>(data), size);
  const size_t nl = input.find('\n');
  const std::string name = nl == std::string::npos ? std::string() : input.substr(0, nl);
  const std::string text = nl == std::string::npos ? input : input.substr(nl + 1);

  if (auto v = web::CookieValue(text, name))
    if (text.find(*v) == std::string::npos) __builtin_trap();
  if (auto v = web::FormValue(text, name))
    if (v->size() > text.size()) __builtin_trap();
  if (auto v = web::PercentDecode(text))
    if (v->size() > text.size()) __builtin_trap();

  web::LinkKey key{};
  for (size_t i = 0; i < key.size(); ++i) key[i] = static_cast<unsigned char>(i * 7 + 1);
  if (auto claim = web::ReadPageToken(key, text)) {
    if (claim->node < 1 || claim->node > 255) __builtin_trap();
    if (web::MakePageToken(key, claim->node, claim->start, claim->expiry) != text) __builtin_trap();
  }
  // A token made for the name's numbers, then altered by the text's first
  // byte at a place the second byte picks, is no longer taken.
  if (text.size() >= 2) {
    std::string token = web::MakePageToken(key, 1 + static_cast<unsigned char>(text[0]) % 255, 1700000000,
                                           1700000900);
    const size_t at = static_cast<unsigned char>(text[1]) % token.size();
    if (token[at] != text[0]) {
      token[at] = text[0];
      if (web::ReadPageToken(key, token)) __builtin_trap();
    }
  }

  const int node = web::NodeOfSocketName(text);
  if (node != -1 && (node < 1 || node > 255 || "node" + std::to_string(node) + ".sock" != text)) __builtin_trap();
  return 0;
}
