// A protocol layer of a link between the door's bytes and the transport
// (home after a clear, UTF-8 conversion, telnet). Layers are stacked; the one
// nearer the door encodes first and decodes last.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace host {

class LinkCodec {
 public:
  virtual ~LinkCodec() = default;
  // The wire form of bytes coming from the layer above. Everything encoded
  // goes to the wire in order (the link keeps what the transport has not
  // taken yet), so a layer may keep state from one call to the next, such as
  // a sequence that spans calls.
  virtual void Encode(const uint8_t* in, size_t n, std::string* out) = 0;
  // Bytes coming from below: what the layer above gets goes to *out, the
  // layer's own answers to the peer go to *reply (sent below this layer).
  virtual void Decode(const uint8_t* in, size_t n, std::string* out, std::string* reply) = 0;
  // What the layer sends by itself when the link opens.
  virtual void Start(std::string* reply) { (void)reply; }
};

}  // namespace host
