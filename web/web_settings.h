// vantorel-web's settings: the [web] table of the sysop's configuration
// file, each key also an option of the command line (which wins).
#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace web {

struct WebSettings {
  std::string listen = "127.0.0.1:8023";
  std::string url;            // the address the sysop's browser uses, e.g. https://bbs.example.org/console
  std::string tls_cert, tls_key;
  std::string console_dir;
  std::string state_dir;      // empty: the launcher's default
  std::string password_file;  // empty: web.password in the state directory
  std::string files_dir;      // the page, its script and style
  std::string font_file;
};

// Reads the [web] table of a configuration file's text into *s (the other
// tables are the launcher's). Throws std::runtime_error naming the line.
void ParseWebTable(std::string_view text, const std::string& source, WebSettings* s);

// "HOST:PORT" into its parts; false when it is not that.
bool SplitListen(const std::string& listen, std::string* host, unsigned short* port);

// The origin ("scheme://host[:port]") of a URL, "" when it is not http(s).
std::string OriginOf(const std::string& url);
// The path of a URL without its end slash ("" for the root).
std::string PathOf(const std::string& url);

}  // namespace web
