#include "bridge/sysop_config.h"

#include <sys/stat.h>

#include <functional>
#include <map>
#include <toml++/toml.h>

#include "bridge/cp437_text.h"
#include "bridge/input_file.h"
#include "bridge/setup_error.h"
#include "bridge/toml_limits.h"

namespace bridge {
namespace {

// Carries the source name for messages and the root table, which Table needs to tell the root from
// the others. The typed getters take exact types: 1 is no bool and "5" is no number.
class Reader {
 public:
  explicit Reader(std::string source) : source_(std::move(source)) {}

  [[noreturn]] void Fail(const toml::node& at, const std::string& key, const std::string& problem) const {
    throw SetupError(source_ + ":" + std::to_string(at.source().begin.line) + ": " + key + ": " +
                     problem);
  }

  bool Bool(const toml::node& n, const std::string& key) const {
    if (auto v = n.value_exact<bool>()) return *v;
    Fail(n, key, "expected true or false");
  }

  int Int(const toml::node& n, const std::string& key, int64_t min, int64_t max) const {
    auto v = n.value_exact<int64_t>();
    if (!v) Fail(n, key, "expected a whole number");
    if (*v < min || *v > max)
      Fail(n, key, "out of range " + std::to_string(min) + " to " + std::to_string(max));
    // The cast loses nothing because the bounds given by the setters, at most 0xFFFF, fit an int.
    return static_cast<int>(*v);
  }

  std::string String(const toml::node& n, const std::string& key) const {
    auto v = n.value_exact<std::string>();
    if (!v) Fail(n, key, "expected a string");
    return *v;
  }

  // A text for a record field: code page 437 within its room.
  std::string RecordText(const toml::node& n, const std::string& key, size_t room) const {
    auto text = Utf8ToCp437(String(n, key));
    if (!text) Fail(n, key, "holds a character that code page 437 does not have");
    if (text->size() > room) Fail(n, key, "longer than its room of " + std::to_string(room));
    return *text;
  }

  void Table(const toml::table& table, const std::string& prefix, SysopSettings* s) const;
  // Must come before Table runs on the root, else its node key is reported as unknown; the table
  // must outlive those reads.
  void SetRoot(const toml::table* root) { root_ = root; }

 private:
  std::string source_;
  const toml::table* root_ = nullptr;
};

using Setter = std::function<void(const Reader&, const toml::node&, const std::string&, SysopSettings*)>;

const std::map<std::string, Setter>& Keys() {
  static const std::map<std::string, Setter> keys = {
      {"program",
       [](const Reader& r, const toml::node& n, const std::string& k, SysopSettings* s) {
         s->program = r.String(n, k);
         if (s->program != "fossil" && s->program != "uart") r.Fail(n, k, "expected \"fossil\" or \"uart\"");
       }},
      {"chat_available", [](auto& r, auto& n, auto& k, auto* s) { s->chat_available = r.Bool(n, k); }},
      {"pager_tones", [](auto& r, auto& n, auto& k, auto* s) { s->pager_tones = r.Bool(n, k); }},
      {"status_bar", [](auto& r, auto& n, auto& k, auto* s) { s->status_bar = r.Bool(n, k); }},
      {"capture", [](auto& r, auto& n, auto& k, auto* s) { s->capture = r.Bool(n, k); }},
      {"ignore_local_colour", [](auto& r, auto& n, auto& k, auto* s) { s->ignore_local_colour = r.Bool(n, k); }},
      {"bar_foreground", [](auto& r, auto& n, auto& k, auto* s) { s->bar_foreground = r.Int(n, k, 0, 15); }},
      {"bar_background", [](auto& r, auto& n, auto& k, auto* s) { s->bar_background = r.Int(n, k, 0, 15); }},
      {"bar_highlight", [](auto& r, auto& n, auto& k, auto* s) { s->bar_highlight = r.Int(n, k, 0, 15); }},
      {"macros",
       [](const Reader& r, const toml::node& n, const std::string& k, SysopSettings* s) {
         const toml::array* a = n.as_array();
         if (!a) r.Fail(n, k, "expected an array of up to 20 strings");
         if (a->size() > 20) r.Fail(n, k, "more than 20 macros");
         s->macros = {};
         for (size_t i = 0; i < a->size(); ++i)
           s->macros[i] = r.RecordText((*a)[i], k + "[" + std::to_string(i + 1) + "]", 65);
       }},
      {"capture_directory",
       [](const Reader& r, const toml::node& n, const std::string& k, SysopSettings* s) {
         s->capture_directory = r.String(n, k);
         if (!s->capture_directory.empty() && s->capture_directory.front() != '/')
           r.Fail(n, k, "expected an absolute directory");
       }},
      {"link", [](auto& r, auto& n, auto& k, auto* s) { s->link = r.String(n, k); }},
      {"caller",
       [](const Reader& r, const toml::node& n, const std::string& k, SysopSettings* s) {
         s->caller = r.String(n, k);
         if (s->caller != "auto" && s->caller != "cp437" && s->caller != "utf8")
           r.Fail(n, k, "expected \"auto\", \"cp437\" or \"utf8\"");
       }},
      // The older spelling of caller = "utf8".
      {"utf8", [](auto& r, auto& n, auto& k, auto* s) { if (r.Bool(n, k)) s->caller = "utf8"; }},
      {"on_page", [](auto& r, auto& n, auto& k, auto* s) { s->on_page = r.String(n, k); }},
      {"on_page_timeout", [](auto& r, auto& n, auto& k, auto* s) { s->on_page_timeout = r.Int(n, k, 1, 3600); }},
      {"fossil.send_flag", [](auto& r, auto& n, auto& k, auto* s) { s->send_flag = r.Int(n, k, 0, 255); }},
      {"fossil.required", [](auto& r, auto& n, auto& k, auto* s) { s->fossil_required = r.Bool(n, k); }},
      {"fossil.parity",
       [](const Reader& r, const toml::node& n, const std::string& k, SysopSettings* s) {
         std::string p = r.String(n, k);
         if (p != "N" && p != "O" && p != "E") r.Fail(n, k, "expected \"N\", \"O\" or \"E\"");
         s->parity = p[0];
       }},
      {"fossil.data_bits", [](auto& r, auto& n, auto& k, auto* s) { s->data_bits = r.Int(n, k, 5, 8); }},
      {"fossil.stop_bits", [](auto& r, auto& n, auto& k, auto* s) { s->stop_bits = r.Int(n, k, 1, 2); }},
      {"uart.irq", [](auto& r, auto& n, auto& k, auto* s) { s->uart_irq = r.Int(n, k, 0, 15); }},
      {"uart.vector", [](auto& r, auto& n, auto& k, auto* s) { s->uart_vector = r.Int(n, k, 0, 255); }},
      {"uart.base", [](auto& r, auto& n, auto& k, auto* s) { s->uart_base = r.Int(n, k, 0, 0xFFFF); }},
  };
  return keys;
}

void Reader::Table(const toml::table& table, const std::string& prefix, SysopSettings* s) const {
  for (auto&& [key, value] : table) {
    std::string name = prefix + std::string(key.str());
    if (&table == root_ && name == "node") continue;  // the nodes' own tables, read apart
    // [web] is vantorel-web's, which checks its keys; the launcher takes its url.
    if (&table == root_ && name == "web") {
      const toml::table* web = value.as_table();
      if (!web) Fail(value, name, "expected a table");
      if (const toml::node* url = web->get("url")) s->web_url = String(*url, "web.url");
      continue;
    }
    if (prefix.empty() && (name == "fossil" || name == "uart")) {
      const toml::table* sub = value.as_table();
      if (!sub) Fail(value, name, "expected a table");
      Table(*sub, name + ".", s);
      continue;
    }
    auto it = Keys().find(name);
    if (it == Keys().end()) {
      const toml::source_region& where = key.source();
      throw SetupError(source_ + ":" + std::to_string(where.begin.line ? where.begin.line : value.source().begin.line) +
                       ": unknown key \"" + name + "\"");
    }
    it->second(*this, value, name, s);
  }
}

}  // namespace

SysopSettings ParseSysopSettings(std::string_view text, const std::string& source, int node) {
  CheckTomlLimits(text, source);
  toml::table root;
  try {
    root = toml::parse(text, source);
  } catch (const toml::parse_error& e) {
    throw SetupError(source + ":" + std::to_string(e.source().begin.line) + ": " +
                     std::string(e.description()));
  }
  Reader reader(source);
  reader.SetRoot(&root);
  SysopSettings s;
  const toml::table* nodes = nullptr;
  if (const toml::node* n = root.get("node")) {
    nodes = n->as_table();
    if (!nodes) reader.Fail(*n, "node", "expected tables such as [node.3]");
  }
  reader.Table(root, "", &s);
  if (!nodes) return s;
  SysopSettings chosen = s;
  for (auto&& [key, value] : *nodes) {
    std::string digits(key.str());
    std::string name = "node." + digits;
    bool number = !digits.empty() && digits.size() <= 3 &&
                  digits.find_first_not_of("0123456789") == std::string::npos &&
                  std::stoi(digits) >= 1 && std::stoi(digits) <= 255;
    if (!number) reader.Fail(value, name, "a node is a number from 1 to 255");
    const toml::table* table = value.as_table();
    if (!table) reader.Fail(value, name, "expected a table");
    // Every node's table is checked, so that a mistake shows on any node;
    // the node's own table goes over the common keys.
    SysopSettings own = s;
    reader.Table(*table, "", &own);
    if (std::stoi(digits) == node) chosen = own;
  }
  return chosen;
}

SysopSettings LoadSysopSettings(const std::optional<std::string>& path, int node) {
  std::string file = path ? *path : kDefaultConfigPath;
  if (!path) {
    struct stat st;
    if (stat(file.c_str(), &st) != 0) return SysopSettings{};
  }
  return ParseSysopSettings(ReadInputFile(file, "the configuration file", kConfigFileLimit), file, node);
}

}  // namespace bridge
