// The script syntax of local keys and scripted callers.
#include "platform/host/link/script_parser.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "platform/host/decimal_text.h"

namespace host {
namespace {

// A token with a fixed name. Those marked local_only stand for scan codes rather than bytes, so a
// caller's script may not use them.
struct NamedKey {
  const char* name;
  ScriptItem::Kind kind;
  uint8_t value;
  bool local_only;
};

// PC scan codes of the extended keys.
constexpr NamedKey kNamedKeys[] = {
    {"Enter", ScriptItem::Byte, 13, false},  {"Esc", ScriptItem::Byte, 27, false},
    {"BS", ScriptItem::Byte, 8, false},      {"Tab", ScriptItem::Byte, 9, false},
    {"Ctrl-X", ScriptItem::Byte, 24, false}, {"lt", ScriptItem::Byte, '<', false},
    {"Home", ScriptItem::ExtendedKey, 71, true}, {"Up", ScriptItem::ExtendedKey, 72, true},
    {"PgUp", ScriptItem::ExtendedKey, 73, true}, {"Left", ScriptItem::ExtendedKey, 75, true},
    {"Right", ScriptItem::ExtendedKey, 77, true}, {"End", ScriptItem::ExtendedKey, 79, true},
    {"Down", ScriptItem::ExtendedKey, 80, true}, {"PgDn", ScriptItem::ExtendedKey, 81, true},
    {"Ins", ScriptItem::ExtendedKey, 82, true},  {"Del", ScriptItem::ExtendedKey, 83, true},
};

// Scan codes of Alt-A ... Alt-Z.
constexpr uint8_t kAltLetterScan[26] = {30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,
                                        49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44};

bool EqualIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

bool StartsWithIgnoringCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && EqualIgnoringCase(text.substr(0, prefix.size()), prefix);
}

// A decimal number 0-255 of at most three digits.
bool ParseByte(std::string_view text, uint8_t* value) {
  long n = 0;
  // The length limit also refuses a padded form such as 0065, although its value is in range.
  if (text.size() > 3 || !ParseDecimal(text, 0, 255, &n)) return false;
  *value = static_cast<uint8_t>(n);
  return true;
}

// Seconds as digits with an optional fraction: 2, 0.5, .25, 3.
bool ParseSeconds(std::string_view text, double* seconds) {
  bool digit = false, point = false;
  for (char c : text) {
    if (c >= '0' && c <= '9') {
      digit = true;
    } else if (c == '.' && !point) {
      point = true;
    } else {
      return false;
    }
  }
  // An empty text and a lone "." have no digit and fail. With no sign or exponent let through
  // above, twelve characters keep the value below 10^12.
  if (!digit || text.size() > 12) return false;
  *seconds = std::strtod(std::string(text).c_str(), nullptr);
  return true;
}

// F1..F10 with a base scan code: the number 1-10 after the prefix.
bool ParseFunctionKey(std::string_view name, std::string_view prefix, uint8_t base, uint8_t* scan) {
  // `base` is the scan code of the group's F1 and the others follow it without gaps: F10 with base
  // 59 gives 59 + 10 - 1 = 68.
  if (!StartsWithIgnoringCase(name, prefix)) return false;
  uint8_t n;
  if (!ParseByte(name.substr(prefix.size()), &n) || n < 1 || n > 10) return false;
  // Refuses a leading zero, as in F05, where a 0 right after the prefix is followed by more. F10
  // passes because its zero comes second.
  if (name.size() > prefix.size() + 1 && name[prefix.size()] == '0') return false;
  *scan = static_cast<uint8_t>(base + n - 1);
  return true;
}

// The item a token (without its angle brackets) stands for.
bool ParseToken(std::string_view name, bool local_keys, ScriptItem* item) {
  for (const NamedKey& key : kNamedKeys) {
    if (!EqualIgnoringCase(name, key.name)) continue;
    if (key.local_only && !local_keys) return false;
    item->kind = key.kind;
    item->value = key.value;
    return true;
  }
  // Numbers are plain bytes in both kinds of script: <65> is "A", and <27> equals <Esc>.
  uint8_t value;
  if (ParseByte(name, &value)) {
    item->kind = ScriptItem::Byte;
    item->value = value;
    return true;
  }
  if (StartsWithIgnoringCase(name, "wait:")) {
    item->kind = ScriptItem::Wait;
    return ParseSeconds(name.substr(5), &item->seconds);
  }
  if (EqualIgnoringCase(name, "hangup")) {
    item->kind = ScriptItem::Hangup;
    return !local_keys;
  }
  // From here on only local keys are left. The kind is set before the value is known, so a failure
  // can leave the item half filled; ParseScript then discards it.
  if (!local_keys) return false;
  item->kind = ScriptItem::ExtendedKey;
  if (StartsWithIgnoringCase(name, "scan:")) return ParseByte(name.substr(5), &item->value);
  // The prefix must match from the first character, so Shift-F3 fails the plain F test and reaches
  // its own line: 84 + 3 - 1 = 86.
  if (ParseFunctionKey(name, "F", 59, &item->value) ||
      ParseFunctionKey(name, "Shift-F", 84, &item->value) ||
      ParseFunctionKey(name, "Ctrl-F", 94, &item->value) ||
      ParseFunctionKey(name, "Alt-F", 104, &item->value))
    return true;
  // Five characters are "Alt-" and one letter, in either case: Alt-c has index 2 and gives 46.
  if (name.size() == 5 && StartsWithIgnoringCase(name, "Alt-") &&
      std::isalpha(static_cast<unsigned char>(name[4]))) {
    item->value = kAltLetterScan[std::toupper(static_cast<unsigned char>(name[4])) - 'A'];
    return true;
  }
  return false;
}

}  // namespace

// Goes through the text once, with `i` at the start of the next item. On failure `items` keeps
// what came before the bad token, and `bad_token` may be null.
bool ParseScript(const std::string& text, bool local_keys, std::vector<ScriptItem>* items,
                 std::string* bad_token) {
  items->clear();
  size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    // Line ends only lay out the script and send nothing; the Enter key has to be written <Enter>
    // or <13>.
    if (c == '\n' || c == '\r') {
      ++i;
      continue;
    }
    // A ">" outside a token is an ordinary byte, but a literal "<" has to be written <lt>.
    if (c != '<') {
      items->push_back(ScriptItem{ScriptItem::Byte, static_cast<uint8_t>(c), 0});
      ++i;
      continue;
    }
    // The search also stops at another "<" or a line end, so an unclosed token is reported alone:
    // "<Ente<Esc>" gives "<Ente".
    size_t end = i + 1;
    while (end < text.size() && text[end] != '>' && text[end] != '<' && text[end] != '\n' &&
           text[end] != '\r')
      ++end;
    if (end == text.size() || text[end] != '>') {
      if (bad_token != nullptr) *bad_token = text.substr(i, end - i);
      return false;
    }
    ScriptItem item;
    if (!ParseToken(std::string_view(text).substr(i + 1, end - i - 1), local_keys, &item)) {
      if (bad_token != nullptr) *bad_token = text.substr(i, end - i + 1);
      return false;
    }
    items->push_back(item);
    i = end + 1;
  }
  return true;
}

bool ReadScriptFile(const std::string& path, std::string* text, std::string* problem) {
  text->clear();
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    *problem = std::strerror(errno);
    return false;
  }
  struct stat st;
  // A directory opens for reading without error, so it is caught here. A failing fstat is not
  // fatal; the reads below then decide.
  if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    close(fd);
    *problem = std::strerror(EISDIR);
    return false;
  }
  // Read one byte past the limit: a file that has it is too big, whatever
  // its size claims to be (devices and pipes claim none).
  bool ok = true;
  // At exactly 1048576 bytes the loop still reads once more: an end of file there means the text
  // fits, while further bytes make it too big. The text never grows more than one chunk past the
  // limit.
  while (text->size() <= kMaxScriptBytes) {
    char chunk[4096];
    const ssize_t n = read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      *problem = std::strerror(errno);
      ok = false;
      break;
    }
    if (n == 0) break;
    text->append(chunk, static_cast<size_t>(n));
  }
  close(fd);
  if (ok && text->size() > kMaxScriptBytes) {
    *problem = "larger than " + std::to_string(kMaxScriptBytes) + " bytes";
    ok = false;
  }
  // The caller gets the whole file or nothing, not the part read before an error.
  if (!ok) text->clear();
  return ok;
}

}  // namespace host
