// The sysop's configuration file (TOML): what CONFIG.node and the door's
// flags get on every node, with per-node overrides in [node.N] tables. Every
// key has a default, so no file at all is a working configuration.
#pragma once
#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace bridge {

struct SysopSettings {
  std::string program = "fossil";  // fossil or uart
  bool chat_available = true;
  bool pager_tones = true;
  bool status_bar = true;
  bool capture = false;
  bool ignore_local_colour = false;
  int bar_foreground = 15, bar_background = 1, bar_highlight = 14;
  std::array<std::string, 20> macros;  // CP437, each at most 65 bytes
  std::string capture_directory;       // a host directory; empty: the node's own
  std::string link;                    // a COM port link; empty: what the drop file says
  std::string caller = "auto";         // the caller's terminal: auto, cp437 or utf8
  std::string on_page;                 // command run when a caller pages
  int on_page_timeout = 60;            // seconds it may run, then it is stopped
  std::string web_url;                 // [web] url: on_page gets the page's one-tap link
  // The FOSSIL build's line.
  int send_flag = 1;
  bool fossil_required = false;
  char parity = 'N';
  int data_bits = 8, stop_bits = 1;
  // The UART build's port resources; 0 keeps the program's own.
  int uart_irq = 0, uart_vector = 0, uart_base = 0;
};

// Where the configuration is read from when --config is not given.
constexpr const char* kDefaultConfigPath = "/etc/vantorel/vantorel.toml";

// The settings for one node from a file's text; `source` names it in
// messages. Throws SetupError naming the key and line at fault.
SysopSettings ParseSysopSettings(std::string_view text, const std::string& source, int node);

// From a file; without one, the default file when it exists, else the
// built-in defaults.
SysopSettings LoadSysopSettings(const std::optional<std::string>& path, int node);

}  // namespace bridge
