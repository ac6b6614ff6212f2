/*
 * Copies output through and adds a home after each complete clear, keeping the match count between
 * calls so that a clear split over two writes is still found.
 */
#include "platform/host/link/link_home.h"

namespace host {
namespace {

constexpr char kClear[] = "\x1b[2J";
constexpr uint32_t kClearLength = sizeof kClear - 1;
constexpr char kHome[] = "\x1b[H";

}  // namespace

void HomeOnClearCodec::Encode(const uint8_t* in, size_t n, std::string* out) {
  for (size_t i = 0; i < n; ++i) {
    const char c = static_cast<char>(in[i]);
    out->push_back(c);
    // matched_ is 0 to 3 here, as the fourth match resets it.
    if (c == kClear[matched_]) {
      if (++matched_ == kClearLength) {
        out->append(kHome);
        matched_ = 0;
      }
    } else {
      // ESC always starts a sequence afresh.
      matched_ = c == kClear[0] ? 1 : 0;
    }
  }
}

void HomeOnClearCodec::Decode(const uint8_t* in, size_t n, std::string* out, std::string*) {
  out->append(reinterpret_cast<const char*>(in), n);
}

}  // namespace host
