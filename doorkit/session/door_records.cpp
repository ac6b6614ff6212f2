// Field access on the door files' byte images. Every multi-byte field is
// little-endian and assembled byte by byte, so the images never depend on the
// host's layout or alignment.
#include "doorkit/session/door_records.h"

#include <bit>
#include <string_view>

// None of these helpers checks an offset against the image's size: the whole field, not just its
// first byte, must lie inside the record.
uint8_t GetU8(const uint8_t* image, size_t offset) { return image[offset]; }

void SetU8(uint8_t* image, size_t offset, uint8_t value) { image[offset] = value; }

int32_t GetI32(const uint8_t* image, size_t offset) {
  // Each byte is widened before its shift; as a plain int, a top byte of 80h or more would run
  // into the sign bit. Bytes 10 0E 00 00 give 0E10h, or 3600.
  uint32_t v = static_cast<uint32_t>(image[offset]) |
               static_cast<uint32_t>(image[offset + 1]) << 8 |
               static_cast<uint32_t>(image[offset + 2]) << 16 |
               static_cast<uint32_t>(image[offset + 3]) << 24;
  return static_cast<int32_t>(v);
}

void SetI32(uint8_t* image, size_t offset, int32_t value) {
  // Split by its two's complement bits, so -2 is stored as FE FF FF FF and GetI32 reads -2 back.
  uint32_t v = static_cast<uint32_t>(value);
  for (size_t i = 0; i < 4; ++i) image[offset + i] = static_cast<uint8_t>(v >> (8 * i));
}

double GetReal(const uint8_t* image, size_t offset) {
  uint64_t bits = 0;
  for (size_t i = 0; i < 8; ++i) bits |= static_cast<uint64_t>(image[offset + i]) << (8 * i);
  // The bits are taken over as they are, not converted as a number: 3FF0000000000000h becomes 1.0.
  return std::bit_cast<double>(bits);
}

// A field takes room + 1 bytes, the length byte first: UserName with room 30 fills 0 to 30, and
// SecondName starts at 31. Length 0 gives an empty text.
Text GetText(const uint8_t* image, size_t offset, size_t room) {
  size_t length = image[offset];
  if (length > room) length = room;  // a length past the room reads only the room
  return Text(std::string_view(reinterpret_cast<const char*>(image + offset + 1), length));
}

bool GetFlag(const uint8_t* image, size_t offset) { return image[offset] != 0; }

void SetFlag(uint8_t* image, size_t offset, bool on) { image[offset] = on ? 1 : 0; }

Text UserName(const DoorInfoRecord& r) {
  return GetText(r.bytes, DoorInfoField::UserName, DoorInfoField::UserNameRoom);
}
Text SecondName(const DoorInfoRecord& r) {
  return GetText(r.bytes, DoorInfoField::SecondName, DoorInfoField::SecondNameRoom);
}
Text ConferenceAccess(const DoorInfoRecord& r) {
  return GetText(r.bytes, DoorInfoField::ConferenceAccess, DoorInfoField::ConferenceAccessRoom);
}
// A stored length of 4 is cut to 3 here, so "ANSI" comes back as "ANS"; GraphicsIsAnsi therefore
// tests the raw length byte too.
Text Graphics(const DoorInfoRecord& r) {
  return GetText(r.bytes, DoorInfoField::Graphics, DoorInfoField::GraphicsRoom);
}
int32_t SecondsLeft(const DoorInfoRecord& r) { return GetI32(r.bytes, DoorInfoField::SecondsLeft); }
// Changes only the image in memory; DoorShutdown writes it out. TimeLeft subtracts the elapsed
// session from this field, so once TimeLeft's own result is stored here, a further call would
// subtract the session twice.
void SetSecondsLeft(DoorInfoRecord& r, int32_t seconds) {
  SetI32(r.bytes, DoorInfoField::SecondsLeft, seconds);
}
int32_t ConnectRate(const DoorInfoRecord& r) { return GetI32(r.bytes, DoorInfoField::ConnectRate); }
bool DoorFlag(const DoorInfoRecord& r, size_t offset) { return GetFlag(r.bytes, offset); }
void SetDoorFlag(DoorInfoRecord& r, size_t offset, bool on) { SetFlag(r.bytes, offset, on); }

Text DoorDirectory(const NodeConfigRecord& r) {
  return GetText(r.bytes, NodeConfigField::DoorDirectory, NodeConfigField::DoorDirectoryRoom);
}
Text CaptureDirectory(const NodeConfigRecord& r) {
  return GetText(r.bytes, NodeConfigField::CaptureDirectory, NodeConfigField::CaptureDirectoryRoom);
}
Text UartVectorText(const NodeConfigRecord& r) {
  return GetText(r.bytes, NodeConfigField::UartVectorText, NodeConfigField::UartVectorTextRoom);
}
Text UartBaseText(const NodeConfigRecord& r) {
  return GetText(r.bytes, NodeConfigField::UartBaseText, NodeConfigField::UartBaseTextRoom);
}
Text SysopMacro(const NodeConfigRecord& r, int n) {
  // Tested before the cast below, where n = 0 would turn -1 into a huge offset.
  if (n < 1 || n > 20) return Text();
  // Macro 20 starts at 2313 + 66 * 19 = 3567.
  size_t offset =
      NodeConfigField::SysopMacros + NodeConfigField::SysopMacroStride * static_cast<size_t>(n - 1);
  return GetText(r.bytes, offset, NodeConfigField::SysopMacroRoom);
}
uint8_t ConfigByte(const NodeConfigRecord& r, size_t offset) { return GetU8(r.bytes, offset); }
// Four bytes wide, 858 to 861; ConfigByte would see only the lowest.
int32_t FossilRequired(const NodeConfigRecord& r) {
  return GetI32(r.bytes, NodeConfigField::FossilRequired);
}
