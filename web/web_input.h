// The small pieces of a browser's request that vantorel-web reads itself:
// a cookie out of the Cookie header, a field of a form, a query parameter.
// Everything else of HTTP is the library's.
#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace web {

// The value of cookie `name` in a Cookie header ("a=1; b=2"), or nothing.
std::optional<std::string> CookieValue(std::string_view header, std::string_view name);

// The decoded value of `name` in application/x-www-form-urlencoded text (a
// form's body or a URL's query), or nothing; malformed escapes make nothing.
std::optional<std::string> FormValue(std::string_view text, std::string_view name);

// Percent-decoding with '+' as a space; nothing when an escape is malformed.
std::optional<std::string> PercentDecode(std::string_view text);

}  // namespace web
