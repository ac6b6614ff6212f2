#include "bridge/toml_limits.h"

#include <vector>

#include "bridge/setup_error.h"

namespace bridge {
namespace {

class TomlShape {
 public:
  TomlShape(std::string_view text, const std::string& source) : text_(text), source_(source) {}

  void Check() {
    while (at_ < text_.size()) {
      const char c = text_[at_];
      if (c == '\n') {
        ++line_;
        ++at_;
        // A line of the document's top level starts a key (or a header);
        // arrays may go on over lines.
        if (open_.empty() && !header_) {
          key_ = true;
          depth_ = header_depth_;
        }
      } else if (c == '#') {
        while (at_ < text_.size() && text_[at_] != '\n') ++at_;
      } else if (c == '"' || c == '\'') {
        SkipString(c);
      } else {
        ++at_;
        key_ ? InKey(c) : InValue(c);
      }
    }
  }

 private:
  struct Open {
    char kind;     // '[' an array, '{' an inline table
    size_t inner;  // the level of what is in it
  };

  void Deeper() {
    if (++depth_ > kTomlDepthLimit)
      throw SetupError(source_ + ":" + std::to_string(line_) + ": nested more than " +
                       std::to_string(kTomlDepthLimit) +
                       " levels deep (table names, dotted keys, arrays and inline tables)");
  }

  void InKey(char c) {
    if (c == '.') {
      Deeper();
    } else if (c == '=') {
      key_ = false;
      Deeper();
    } else if (c == '[' && open_.empty() && !header_) {
      header_ = true;
      depth_ = 0;
      if (at_ < text_.size() && text_[at_] == '[') {  // an array of tables
        ++at_;
        Deeper();
      }
      Deeper();
    } else if (c == ']' && header_) {
      if (at_ < text_.size() && text_[at_] == ']') ++at_;
      header_ = false;
      Deeper();
      header_depth_ = depth_;
    } else if (c == '}' || c == ',') {
      InValue(c);  // an empty inline table, or a stray comma
    }
  }

  void InValue(char c) {
    if (c == '[' || c == '{') {
      Deeper();
      open_.push_back(Open{c, depth_});
      key_ = c == '{';
    } else if ((c == ']' || c == '}') && !open_.empty()) {
      depth_ = open_.back().inner - 1;
      open_.pop_back();
      key_ = false;
    } else if (c == ',' && !open_.empty()) {
      depth_ = open_.back().inner;
      key_ = open_.back().kind == '{';
    }
  }

  // A basic ("...", """...""") or literal ('...', '''...''') string, its
  // opening quote at at_. A multi-line string's end may have one or two
  // more quotes before it that belong to the string. A single-line string
  // that reaches the line's end is an error where the library stops.
  void SkipString(char quote) {
    const bool multi = text_.compare(at_, 3, std::string(3, quote)) == 0;
    at_ += multi ? 3 : 1;
    while (at_ < text_.size()) {
      const char c = text_[at_];
      if (c == '\\' && quote == '"') {
        at_ += 1;
        if (at_ < text_.size() && text_[at_] == '\n') ++line_;
        if (at_ < text_.size()) ++at_;
        continue;
      }
      if (c == '\n') {
        if (!multi) return;
        ++line_;
      }
      ++at_;
      if (c != quote) continue;
      if (!multi) return;
      if (text_.compare(at_, 2, std::string(2, quote)) == 0) {
        at_ += 2;
        for (int extra = 0; extra < 2 && at_ < text_.size() && text_[at_] == quote; ++extra) ++at_;
        return;
      }
    }
  }

  std::string_view text_;
  const std::string& source_;
  size_t at_ = 0;
  size_t line_ = 1;
  size_t depth_ = 0;
  size_t header_depth_ = 0;
  bool key_ = true;
  bool header_ = false;
  std::vector<Open> open_;
};

}  // namespace

void CheckTomlLimits(std::string_view text, const std::string& source) {
  if (text.size() > kTomlSizeLimit)
    throw SetupError(source + ": larger than " + std::to_string(kTomlSizeLimit) + " bytes");
  TomlShape(text, source).Check();
}

}  // namespace bridge
