// What vantorel-web reads itself of a browser's and a phone's input: the
// first byte chooses the reader (the Cookie header, a form, a one-tap token,
// a page message, the [web] table), the rest is its text. A token is only
// accepted with its own MAC, a message only as one of the page's.
#include <stdexcept>
#include <string>

#include "tests/fuzz/fuzz_session.h"
#include "web/browser_messages.h"
#include "web/page_token.h"
#include "web/web_input.h"
#include "web/web_settings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Input input(data, size);
  const uint8_t which = input.Byte();
  const std::string text = input.Rest();
  switch (which % 5) {
    case 0:
      if (auto v = web::CookieValue(text, "vantorel_session"); v && v->size() > text.size()) __builtin_trap();
      break;
    case 1:
      if (auto v = web::FormValue(text, "password"); v && v->size() > text.size()) __builtin_trap();
      if (auto v = web::FormValue(text, "t"); v && v->size() > text.size()) __builtin_trap();
      break;
    case 2: {
      web::LinkKey key{};
      if (auto claim = web::ReadPageToken(key, text)) {
        if (claim->node < 1 || claim->node > 255) __builtin_trap();
        if (web::MakePageToken(key, claim->node, claim->start, claim->expiry) != text) __builtin_trap();
      }
      break;
    }
    case 3:
      if (auto m = web::ReadPageMessage(text)) {
        if (m->kind == web::PageMessage::kAttach && (m->node < 1 || m->node > 255)) __builtin_trap();
        if (m->keys.size() > text.size()) __builtin_trap();
      }
      break;
    default: {
      web::WebSettings s;
      try {
        web::ParseWebTable(text, "vantorel.toml", &s);
      } catch (const std::runtime_error& e) {
        if (std::string(e.what()).rfind("vantorel.toml:", 0) != 0) __builtin_trap();
      }
      break;
    }
  }
  return 0;
}
