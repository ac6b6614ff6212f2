/*
 * Raw file content is split once into numbered lines, and the typed getters parse a line each time
 * it is asked for. Get is the base of them all: Need turns its nullopt into an error, Number and
 * Text build on Need, and the IfAny calls build on Get and stay quiet. Messages carry the file,
 * line number and field name but not the text found there.
 */
#include "bridge/drop_lines.h"

#include <limits>

#include "bridge/cp437_text.h"
#include "bridge/setup_error.h"

namespace bridge {

std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

std::optional<int64_t> ParseWhole(std::string_view text) {
  text = Trim(text);
  bool negative = false;
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  // Blanks alone or a lone sign are not a number.
  if (text.empty()) return std::nullopt;
  int64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    // Tests for overflow before it can happen. 9223372036854775807 is still accepted and one more
    // is refused; the same limit holds with a minus sign, so the negation below cannot overflow.
    if (value > (std::numeric_limits<int64_t>::max() - (c - '0')) / 10) return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return negative ? -value : value;
}

std::optional<int> ParseComPort(std::string_view text) {
  text = Trim(text);
  // Four characters make the three index accesses valid and leave at least one character after
  // "COM" for text.back().
  if (text.size() < 4) return std::nullopt;
  auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; };
  if (upper(text[0]) != 'C' || upper(text[1]) != 'O' || upper(text[2]) != 'M') return std::nullopt;
  text.remove_prefix(3);
  if (text.back() == ':') text.remove_suffix(1);
  // "COM:" is empty by now and refused. "COM0" passes and returns 0, which the format readers
  // treat as local.
  if (text.empty() || text.size() > 3) return std::nullopt;
  for (char c : text)
    if (c < '0' || c > '9') return std::nullopt;
  auto n = ParseWhole(text);
  if (!n || *n > 255) return std::nullopt;
  return static_cast<int>(*n);
}

// The lines are copied, so content need not outlive the constructor. The views that Get and Need
// return point into those copies and are valid only while this object lives.
DropLines::DropLines(std::string file, std::string_view content) : file_(std::move(file)) {
  if (content.substr(0, 3) == "\xEF\xBB\xBF") content.remove_prefix(3);
  // A DOS editor or BBS may end the file with Ctrl-Z.
  while (!content.empty() && content.back() == '\x1A') content.remove_suffix(1);
  size_t start = 0;
  // An empty line in the middle is kept so that later numbers do not shift, but a final line end
  // adds no line: "a\n\nb\n" gives three lines.
  while (start < content.size()) {
    size_t end = content.find('\n', start);
    std::string_view line =
        content.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines_.emplace_back(line);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
}

std::optional<std::string_view> DropLines::Get(int n) const {
  if (n < 1 || static_cast<size_t>(n) > lines_.size()) return std::nullopt;
  return std::string_view(lines_[static_cast<size_t>(n - 1)]);
}

void DropLines::Fail(int n, const char* what, const std::string& problem) const {
  throw SetupError(file_ + ":" + std::to_string(n) + ": " + what + ": " + problem);
}

std::string_view DropLines::Need(int n, const char* what) const {
  auto line = Get(n);
  // Fail does not return, so the dereference below is reached only with a line.
  if (!line) Fail(n, what, lines_.empty() ? "missing (the file is empty)" : "missing (the file ends before it)");
  return *line;
}

int64_t DropLines::Number(int n, const char* what, int64_t min, int64_t max) const {
  auto value = ParseWhole(Need(n, what));
  if (!value) Fail(n, what, "not a number");
  if (*value < min || *value > max)
    Fail(n, what, "out of range " + std::to_string(min) + " to " + std::to_string(max));
  return *value;
}

std::optional<int64_t> DropLines::NumberIfAny(int n, int64_t min, int64_t max) const {
  auto line = Get(n);
  if (!line) return std::nullopt;
  auto value = ParseWhole(*line);
  // A value out of range is treated like a missing one, so the caller's fallback covers both.
  if (!value || *value < min || *value > max) return std::nullopt;
  return value;
}

std::string DropLines::Text(int n, const char* what) const {
  return DropTextToCp437(Trim(Need(n, what)));
}

std::string DropLines::TextIfAny(int n) const {
  auto line = Get(n);
  return line ? DropTextToCp437(Trim(*line)) : std::string();
}

}  // namespace bridge
