/*
 * Stores a text or a double into a record's byte image at an offset the caller gives.
 */
#include "bridge/record_image.h"

#include <bit>
#include <cstring>

namespace bridge {

void SetText(uint8_t* image, size_t offset, size_t room, std::string_view cp437) {
  size_t n = cp437.size() < room ? cp437.size() : room;
  image[offset] = static_cast<uint8_t>(n);
  std::memcpy(image + offset + 1, cp437.data(), n);
}

void SetReal(uint8_t* image, size_t offset, double value) {
  auto bits = std::bit_cast<uint64_t>(value);
  // Shifts give the same byte order on any host: 1.0 ends in F0 3F.
  for (size_t i = 0; i < 8; ++i) image[offset + i] = static_cast<uint8_t>(bits >> (8 * i));
}

}  // namespace bridge
