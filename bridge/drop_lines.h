// A drop file's lines: CR LF or LF alone, with or without a final line end,
// a UTF-8 byte-order mark or a DOS end-of-file byte at the end. Lines are
// numbered from 1 as the formats number them.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bridge {

class DropLines {
 public:
  DropLines(std::string file, std::string_view content);

  size_t Count() const { return lines_.size(); }
  // The line, or nullopt past the end of the file.
  std::optional<std::string_view> Get(int n) const;
  // A line that must be there; throws SetupError naming it as `what`.
  std::string_view Need(int n, const char* what) const;
  // A needed decimal number (blanks around it allowed) within [min, max];
  // throws SetupError when missing, not a number or out of range.
  int64_t Number(int n, const char* what, int64_t min, int64_t max) const;
  // The same when the line may be missing or unusable: nullopt then.
  std::optional<int64_t> NumberIfAny(int n, int64_t min, int64_t max) const;
  // A field's text, blanks cut at both ends, converted to CP437.
  std::string Text(int n, const char* what) const;
  std::string TextIfAny(int n) const;

  [[noreturn]] void Fail(int n, const char* what, const std::string& problem) const;

 private:
  std::string file_;
  std::vector<std::string> lines_;
};

// Blanks (spaces and tabs) cut at both ends.
std::string_view Trim(std::string_view text);
// A whole decimal number with an optional sign; nullopt otherwise or when it
// does not fit 64 bits.
std::optional<int64_t> ParseWhole(std::string_view text);
// "COM1", "COM1:", "com2:" -> the port number; nullopt otherwise.
std::optional<int> ParseComPort(std::string_view text);

}  // namespace bridge
