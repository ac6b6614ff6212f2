/*
 * Turns record bytes into TOML text and back, and applies single FIELD=VALUE changes. ShowRecords
 * walks the field list and prints each value; RecordsFromToml parses text and fills zeroed records
 * through FieldsFromTable; ParseAssignment and Apply do the same for changes given one by one. The
 * two directions meet in FieldValue, which GetField yields and SetField takes, so the byte layout
 * stays out of this code. Problems in a TOML text are reported as SetupError with the source and
 * line.
 */
#include "bridge/records_text.h"

#include <cmath>
#include <cstdio>
#include <toml++/toml.h>

#include "bridge/setup_error.h"
#include "bridge/toml_limits.h"

namespace bridge {
namespace {

std::string TomlString(const std::string& utf8) {
  std::string out = "\"";
  for (char c : utf8) {
    auto b = static_cast<uint8_t>(c);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        // The test uses the unsigned copy: where char is signed, a UTF-8 byte would be negative
        // and count as a control character.
        if (b < 0x20 || b == 0x7F) {
          char esc[8];
          std::snprintf(esc, sizeof esc, "\\u%04X", b);
          out += esc;
        } else {
          out.push_back(c);
        }
    }
  }
  return out + "\"";
}

// Tries 1 to 16 digits and takes the first text that reads back as the same double, else keeps 17,
// which are always enough. 0.1 comes out as "0.1", not "0.10000000000000001".
std::string TomlReal(double d) {
  if (std::isnan(d)) return "nan";
  if (std::isinf(d)) return d < 0 ? "-inf" : "inf";
  char text[40];
  std::snprintf(text, sizeof text, "%.17g", d);
  std::string s = text;
  // Fewer digits when they give the same double back.
  for (int precision = 1; precision < 17; ++precision) {
    std::snprintf(text, sizeof text, "%.*g", precision, d);
    if (std::strtod(text, nullptr) == d) {
      s = text;
      break;
    }
  }
  // TOML reads a bare "5" as an integer, so it becomes "5.0"; "1e+20" is a float already.
  if (s.find_first_of(".en") == std::string::npos) s += ".0";
  return s;
}

std::string ValueText(const FieldValue& v) {
  if (auto* b = std::get_if<bool>(&v)) return *b ? "true" : "false";
  if (auto* i = std::get_if<int64_t>(&v)) return std::to_string(*i);
  if (auto* d = std::get_if<double>(&v)) return TomlReal(*d);
  return TomlString(std::get<std::string>(v));
}

std::string LowerBase(std::string_view path) {
  size_t slash = path.find_last_of('/');
  std::string name(slash == std::string_view::npos ? path : path.substr(slash + 1));
  for (char& c : name)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return name;
}

[[noreturn]] void FailAt(const std::string& source, const toml::node& at, const std::string& problem) {
  throw SetupError(source + ":" + std::to_string(at.source().begin.line) + ": " + problem);
}

// value_exact does no conversion, so 1 stays an integer and 1.0 a double, and SetField sees the
// type that was written. Dates, arrays and tables match none of the four and are refused.
FieldValue TomlValue(const std::string& source, const toml::node& n, const std::string& name) {
  if (auto b = n.value_exact<bool>()) return *b;
  if (auto i = n.value_exact<int64_t>()) return *i;
  if (auto d = n.value_exact<double>()) return *d;
  if (auto s = n.value_exact<std::string>()) return *s;
  FailAt(source, n, name + ": expected a text, a number or true/false");
}

// Writes only the fields the table names; the rest of the record keeps its bytes. The record must
// already have its full size.
void FieldsFromTable(RecordKind kind, const toml::table& table, const std::string& source,
                     std::string* record) {
  for (auto&& [key, value] : table) {
    std::string name(key.str());
    const RecordField* f = FindField(kind, name);
    if (!f) FailAt(source, value, "unknown field \"" + name + "\" of a " + RecordKindName(kind) + " record");
    try {
      auto* image = reinterpret_cast<uint8_t*>(record->data());
      if (f->type == FieldType::Macros) {
        const toml::array* a = value.as_array();
        if (!a) FailAt(source, value, name + ": expected an array of up to 20 texts");
        if (a->size() > kMacroCount) FailAt(source, value, name + ": more than 20 macros");
        // Array index 0 is macro 1. An array shorter than 20 leaves the later macros as they were.
        for (size_t i = 0; i < a->size(); ++i)
          SetField(image, *f, TomlValue(source, (*a)[i], name), static_cast<int>(i + 1));
      } else {
        SetField(image, *f, TomlValue(source, value, name));
      }
    } catch (const SetupError& e) {
      // Errors from FailAt already start with the source and pass unchanged; those of SetField
      // name only the field, so the line is added here.
      if (std::string(e.what()).rfind(source + ":", 0) == 0) throw;
      FailAt(source, value, e.what());
    }
  }
}

}  // namespace

// The name decides before the size does. By size, whole door records are tried first, and an empty
// file is kept out because 0 divides evenly by anything.
std::optional<RecordKind> RecordKindOfFile(std::string_view path, size_t size) {
  std::string name = LowerBase(path);
  if (name.rfind("kvdoor", 0) == 0) return RecordKind::Door;
  if (name.rfind("config", 0) == 0) return RecordKind::Config;
  if (size > 0 && size % RecordSize(RecordKind::Door) == 0) return RecordKind::Door;
  if (size >= RecordSize(RecordKind::Config)) return RecordKind::Config;
  return std::nullopt;
}

// The output is itself TOML that RecordsFromToml accepts: the notes are # comments, and the
// records stand under the table names it looks for.
std::string ShowRecords(RecordKind kind, std::string_view bytes, const std::string& file) {
  size_t size = RecordSize(kind);
  if (bytes.size() < size)
    throw SetupError(file + ": " + std::to_string(bytes.size()) + " bytes, shorter than one " +
                     RecordKindName(kind) + " record of " + std::to_string(size));
  // A configuration file counts as one record however long it is, so all bytes past the first
  // record land in the rest below. With door records of 300 bytes, 1000 bytes would give 3 records
  // and a rest of 100.
  size_t count = kind == RecordKind::Door ? bytes.size() / size : 1;
  std::string out = "# " + file + ": ";
  out += kind == RecordKind::Door ? std::to_string(count) + " door information record" + (count == 1 ? "" : "s")
                                  : std::string("node configuration record");
  out += " of " + std::to_string(size) + " bytes\n";
  size_t rest = bytes.size() - count * size;
  if (rest > 0) out += "# " + std::to_string(rest) + " bytes after the last whole record are not shown\n";
  for (size_t r = 0; r < count; ++r) {
    const auto* image = reinterpret_cast<const uint8_t*>(bytes.data() + r * size);
    out += kind == RecordKind::Door ? "\n[[door]]\n" : "\n[config]\n";
    for (const RecordField& f : FieldsOf(kind)) {
      out += std::string(f.name) + " = ";
      if (f.type == FieldType::Macros) {
        out += "[\n";
        for (int m = 1; m <= kMacroCount; ++m) out += "  " + ValueText(GetField(image, f, m)) + ",\n";
        out += "]\n";
      } else {
        out += ValueText(GetField(image, f)) + "\n";
      }
    }
  }
  return out;
}

Assignment ParseAssignment(RecordKind kind, const std::string& text) {
  // The first '=' splits, so a value may hold more of them: "SysopMacros.3=a=b" sets macro 3 to
  // "a=b".
  size_t eq = text.find('=');
  if (eq == std::string::npos || eq == 0) throw SetupError("\"" + text + "\": expected FIELD=VALUE");
  std::string name = text.substr(0, eq), value = text.substr(eq + 1);
  int macro = 0;
  size_t dot = name.find('.');
  if (dot != std::string::npos) {
    std::string n = name.substr(dot + 1);
    name = name.substr(0, dot);
    // Two digits at most keep stoi within range. "07" is macro 7, while "0", "21" and "100" are
    // refused below.
    bool digits = !n.empty() && n.size() <= 2 && n.find_first_not_of("0123456789") == std::string::npos;
    macro = digits ? std::stoi(n) : -1;
    if (name != "SysopMacros" || macro < 1 || macro > kMacroCount)
      throw SetupError(text.substr(0, eq) + ": no such field of a " + std::string(RecordKindName(kind)) +
                       " record (a macro is SysopMacros.1 to SysopMacros.20)");
  }
  const RecordField* f = FindField(kind, name);
  if (!f) throw SetupError(name + ": no such field of a " + std::string(RecordKindName(kind)) + " record");
  // Macro 0 means that no number was given.
  if (f->type == FieldType::Macros && macro == 0)
    throw SetupError(name + ": give the macro's number, as SysopMacros.1 to SysopMacros.20");
  return Assignment{f, macro, ParseFieldText(*f, value)};
}

std::vector<std::string> RecordsFromToml(RecordKind kind, std::optional<std::string_view> toml_text,
                                         const std::string& source) {
  std::string empty(RecordSize(kind), '\0');
  // No text at all gives one record of zero bytes, the same start that the fields of a text are
  // written over.
  if (!toml_text) return {empty};
  CheckTomlLimits(*toml_text, source);
  toml::table root;
  try {
    root = toml::parse(*toml_text, source);
  } catch (const toml::parse_error& e) {
    throw SetupError(source + ":" + std::to_string(e.source().begin.line) + ": " + std::string(e.description()));
  }
  const char* table_name = RecordKindName(kind);
  std::vector<std::string> records;
  // Three layouts are taken: an array of tables, one table, or bare fields at the top level.
  if (const toml::node* tables = root.get(table_name)) {
    // Once the kind's table is there, nothing may stand beside it; the loop finds the first other
    // key and reports its line.
    if (root.size() != 1) {
      for (auto&& [key, value] : root)
        if (key.str() != table_name) FailAt(source, value, "unknown table \"" + std::string(key.str()) + "\"");
    }
    if (const toml::array* a = tables->as_array()) {
      for (const toml::node& t : *a) {
        const toml::table* table = t.as_table();
        if (!table) FailAt(source, t, std::string(table_name) + ": expected tables of fields");
        records.push_back(empty);
        FieldsFromTable(kind, *table, source, &records.back());
      }
      if (kind == RecordKind::Config && records.size() > 1)
        FailAt(source, *tables, "a configuration file holds one record");
    } else if (const toml::table* table = tables->as_table()) {
      records.push_back(empty);
      FieldsFromTable(kind, *table, source, &records.back());
    } else {
      FailAt(source, *tables, std::string(table_name) + ": expected a table of fields");
    }
  } else {
    // Without that table the whole text is one record, so a [door] table in a text read as a
    // configuration is looked up as a field name.
    records.push_back(empty);
    FieldsFromTable(kind, root, source, &records.back());
  }
  // An empty array, "door = []", would give no records; callers get at least one.
  if (records.empty()) records.push_back(empty);
  return records;
}

// Applied in order, so the last assignment to a field wins. If SetField throws, the earlier ones
// are already in the record.
void Apply(std::string* record, const std::vector<Assignment>& assignments) {
  for (const Assignment& a : assignments)
    SetField(reinterpret_cast<uint8_t*>(record->data()), *a.field, a.value, a.macro);
}

}  // namespace bridge
