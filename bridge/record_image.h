// Writing fields of the door files' byte images, beside the readers of the
// door kit (doorkit/session/door_records.h). Only the named bytes change.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace bridge {

// A text field: its length byte and characters; the bytes of the room past
// the characters are left as they were. The text must fit the room.
void SetText(uint8_t* image, size_t offset, size_t room, std::string_view cp437);
// An IEEE 754 double, little-endian.
void SetReal(uint8_t* image, size_t offset, double value);

}  // namespace bridge
