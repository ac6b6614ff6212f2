// The check that the TOML limits hold for what the TOML library read: a
// text that the limits let through never makes a tree deeper than the limit
// (counted without recursion, so that a fault here is a trap, not a stack
// overflow of the check itself).
#pragma once
#include <string_view>
#include <utility>
#include <vector>
#include <toml++/toml.h>

#include "bridge/setup_error.h"
#include "bridge/toml_limits.h"

namespace fuzz {

inline size_t TomlTreeDepth(const toml::node& root) {
  size_t deepest = 0;
  std::vector<std::pair<const toml::node*, size_t>> left{{&root, 0}};
  while (!left.empty()) {
    auto [node, depth] = left.back();
    left.pop_back();
    if (depth > deepest) deepest = depth;
    if (const toml::table* t = node->as_table())
      for (auto&& [key, value] : *t) left.emplace_back(&value, depth + 1);
    else if (const toml::array* a = node->as_array())
      for (const toml::node& value : *a) left.emplace_back(&value, depth + 1);
  }
  return deepest;
}

// Traps when the limits take `text` and the library then reads a tree
// deeper than they allow.
inline void CheckTomlLimitsHold(std::string_view text) {
  try {
    bridge::CheckTomlLimits(text, "limits.toml");
  } catch (const bridge::SetupError&) {
    return;
  }
  try {
    const toml::table root = toml::parse(text, std::string_view("limits.toml"));
    if (TomlTreeDepth(root) > bridge::kTomlDepthLimit) __builtin_trap();
  } catch (const toml::parse_error&) {
  }
}

}  // namespace fuzz
