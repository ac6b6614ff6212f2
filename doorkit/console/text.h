// The door's text: a length-prefixed string of at most 255 bytes in code page
// 437. Anything that would grow a text past 255 bytes cuts it to 255.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

class Text {
 public:
  static constexpr size_t kMax = 255;

  Text() = default;
  Text(const char* s) : Text(std::string_view(s)) {}
  Text(std::string_view s) : s_(s.substr(0, kMax)) {}
  Text(const std::string& s) : Text(std::string_view(s)) {}

  size_t Length() const { return s_.size(); }
  bool Empty() const { return s_.empty(); }
  // 0-based byte access.
  uint8_t operator[](size_t i) const { return static_cast<uint8_t>(s_[i]); }
  void Set(size_t i, uint8_t ch) { s_[i] = static_cast<char>(ch); }
  uint8_t Last() const { return static_cast<uint8_t>(s_.back()); }

  void Append(uint8_t ch) {
    if (s_.size() < kMax) s_.push_back(static_cast<char>(ch));
  }
  Text& operator+=(const Text& other) {
    s_.append(other.s_, 0, kMax - s_.size());
    return *this;
  }
  friend Text operator+(Text a, const Text& b) { return a += b; }
  // Cut to at most n bytes (never grows).
  void Truncate(size_t n) {
    if (n < s_.size()) s_.resize(n);
  }
  // Set the length; new bytes (if any) are blanks.
  void SetLength(size_t n) { s_.resize(n > kMax ? kMax : n, ' '); }
  Text Sub(size_t pos, size_t n) const { return Text(std::string_view(s_).substr(pos, n)); }
  size_t Find(std::string_view what) const { return s_.find(what); }
  bool Contains(std::string_view what) const { return s_.find(what) != std::string::npos; }

  std::string_view View() const { return s_; }
  const std::string& Str() const { return s_; }

  friend bool operator==(const Text& a, const Text& b) { return a.s_ == b.s_; }
  friend bool operator==(const Text& a, std::string_view b) { return a.s_ == b; }
  friend bool operator==(const Text& a, const char* b) { return a.s_ == std::string_view(b); }

 private:
  std::string s_;
};
