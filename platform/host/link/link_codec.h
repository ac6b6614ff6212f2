// A protocol layer of a link between the door's bytes and the transport
// (UTF-8 conversion, telnet). Layers are stacked; the one nearer the door
// encodes first and decodes last.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace host {

class LinkCodec {
 public:
  virtual ~LinkCodec() = default;
  // The wire form of bytes coming from the layer above. It must not depend
  // on earlier calls: a link encodes ahead and throws away what the
  // transport did not take.
  virtual void Encode(const uint8_t* in, size_t n, std::string* out) = 0;
  // Bytes coming from below: what the layer above gets goes to *out, the
  // layer's own answers to the peer go to *reply (sent below this layer).
  virtual void Decode(const uint8_t* in, size_t n, std::string* out, std::string* reply) = 0;
  // What the layer sends by itself when the link opens.
  virtual void Start(std::string* reply) { (void)reply; }
};

}  // namespace host
