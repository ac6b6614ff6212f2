/*
 * Reads the [web] table of a TOML text into settings, and takes apart the listen address and the
 * console's URL. The table reader reports trouble by throwing with source and line; the string
 * helpers return false or an empty string instead. A url is accepted here only if OriginOf can
 * make an origin of it, the same function the site uses when it checks where a request came from.
 */
#include "web/web_settings.h"

#include <stdexcept>
#include <toml++/toml.h>

namespace web {

void ParseWebTable(std::string_view text, const std::string& source, WebSettings* s) {
  toml::table root;
  try {
    root = toml::parse(text, source);
  } catch (const toml::parse_error& e) {
    throw std::runtime_error(source + ":" + std::to_string(e.source().begin.line) + ": " +
                             std::string(e.description()));
  }
  const toml::node* web = root.get("web");
  if (!web) return;
  const toml::table* table = web->as_table();
  // Throws on every call, so the code after a check can rely on it, as the loop below does on
  // table.
  auto fail = [&](const toml::node& n, const std::string& key, const std::string& what) {
    throw std::runtime_error(source + ":" + std::to_string(n.source().begin.line) + ": web." + key + ": " + what);
  };
  if (!table) fail(*web, "", "expected a table");
  // A new setting needs its line here: a key not in this list is refused, which catches misspelt
  // ones.
  const std::pair<const char*, std::string WebSettings::*> keys[] = {
      {"listen", &WebSettings::listen},           {"url", &WebSettings::url},
      {"tls_cert", &WebSettings::tls_cert},       {"tls_key", &WebSettings::tls_key},
      {"console_dir", &WebSettings::console_dir}, {"state", &WebSettings::state_dir},
      {"password_file", &WebSettings::password_file}, {"files", &WebSettings::files_dir},
      {"font", &WebSettings::font_file},
  };
  for (auto&& [key, value] : *table) {
    const std::string name(key.str());
    bool found = false;
    for (const auto& [k, member] : keys) {
      if (name != k) continue;
      const auto* str = value.as_string();
      if (!str) fail(value, name, "expected a string");
      // Stored as met: if a later key throws, the earlier ones have already changed *s.
      s->*member = str->get();
      found = true;
    }
    if (!found) fail(value, name, "unknown key");
  }
  if (!s->url.empty() && OriginOf(s->url).empty()) fail(*web, "url", "expected an http:// or https:// address");
}

bool SplitListen(const std::string& listen, std::string* host, unsigned short* port) {
  // The last colon splits, as an IPv6 host has its own: "[::1]:8023" gives "::1" and 8023.
  const size_t colon = listen.rfind(':');
  if (colon == std::string::npos || colon == 0 || colon + 1 == listen.size()) return false;
  std::string h = listen.substr(0, colon);
  if (h.size() > 2 && h.front() == '[' && h.back() == ']') h = h.substr(1, h.size() - 2);
  unsigned long p = 0;
  for (size_t i = colon + 1; i < listen.size(); ++i) {
    if (listen[i] < '0' || listen[i] > '9') return false;
    p = p * 10 + static_cast<unsigned long>(listen[i] - '0');
    // Tested after each digit, so a long number cannot overflow p. Port 0 passes.
    if (p > 65535) return false;
  }
  *host = h;
  *port = static_cast<unsigned short>(p);
  return true;
}

std::string OriginOf(const std::string& url) {
  size_t scheme_end = url.find("://");
  if (scheme_end == std::string::npos) return "";
  const std::string scheme = url.substr(0, scheme_end);
  if (scheme != "http" && scheme != "https") return "";
  const size_t host_start = scheme_end + 3;
  const size_t host_end = url.find('/', host_start);
  const std::string host = url.substr(host_start, host_end == std::string::npos ? std::string::npos : host_end - host_start);
  if (host.empty()) return "";
  return scheme + "://" + host;
}

std::string PathOf(const std::string& url) {
  const size_t scheme_end = url.find("://");
  if (scheme_end == std::string::npos) return "";
  const size_t path = url.find('/', scheme_end + 3);
  if (path == std::string::npos) return "";
  std::string p = url.substr(path);
  while (!p.empty() && p.back() == '/') p.pop_back();
  return p;
}

}  // namespace web
