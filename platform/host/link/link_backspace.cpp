/*
 * Maps bytes one for one in both directions without state, so calls may split the stream anywhere.
 */
#include "platform/host/link/link_backspace.h"

namespace host {

void DelAsBackspaceCodec::Encode(const uint8_t* in, size_t n, std::string* out) {
  out->append(reinterpret_cast<const char*>(in), n);
}

void DelAsBackspaceCodec::Decode(const uint8_t* in, size_t n, std::string* out, std::string*) {
  // Appends only: what *out already holds stays.
  for (size_t i = 0; i < n; ++i) out->push_back(in[i] == 127 ? '\b' : static_cast<char>(in[i]));
}

}  // namespace host
