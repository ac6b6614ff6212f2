// Field access on the door files' byte images.
#include <gtest/gtest.h>

#include <cstring>

#include "doorkit/session/door_records.h"

namespace {

TEST(RecordFields, IntegersAreLittleEndian) {
  uint8_t image[8] = {0x78, 0x56, 0x34, 0x12, 0xFB, 0xFF, 0xFF, 0xFF};
  EXPECT_EQ(GetI32(image, 0), 0x12345678);
  EXPECT_EQ(GetI32(image, 4), -5);
  EXPECT_EQ(GetU8(image, 3), 0x12);

  // Writing at offset 1 shows that a field needs no alignment: -2 is FE FF FF FF in bytes 1 to 4,
  // and byte 0 keeps its 0x78.
  SetI32(image, 1, -2);
  const uint8_t expected[8] = {0x78, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  EXPECT_EQ(std::memcmp(image, expected, sizeof image), 0);
  SetI32(image, 0, INT32_MIN);
  EXPECT_EQ(GetI32(image, 0), INT32_MIN);
  EXPECT_EQ(image[3], 0x80);
}

TEST(RecordFields, RealIsAnIeeeDoubleLowByteFirst) {
  // The 0xEE in front is no part of the number; a read from offset 0 instead of 1 would take it in
  // and miss the 0x3F at the end.
  const uint8_t one[9] = {0xEE, 0, 0, 0, 0, 0, 0, 0xF0, 0x3F};           // 1.0 at offset 1
  const uint8_t minus_two_and_half[8] = {0, 0, 0, 0, 0, 0, 0x04, 0xC0};  // -2.5
  EXPECT_EQ(GetReal(one, 1), 1.0);
  EXPECT_EQ(GetReal(minus_two_and_half, 0), -2.5);
}

// A text is a length byte followed by its characters. The result has the smaller of that length
// and the room, and zero bytes do not end it: length 255 with room 9 gives nine characters, five
// of them zeros.
TEST(RecordFields, TextIsReadWithinItsRoom) {
  uint8_t image[10] = {3, 'A', 'N', 'S', 'X', 0, 0, 0, 0, 0};
  EXPECT_EQ(GetText(image, 0, 3).Str(), "ANS");
  EXPECT_EQ(GetText(image, 0, 2).Str(), "AN");  // length byte larger than the room
  image[0] = 0;
  EXPECT_EQ(GetText(image, 0, 3).Str(), "");
  image[0] = 255;
  EXPECT_EQ(GetText(image, 0, 9).Length(), 9u);
}

TEST(RecordFields, FlagIsOnWhenNonzeroAndWrittenAsOneOrZero) {
  uint8_t image[2] = {2, 0};
  EXPECT_TRUE(GetFlag(image, 0));
  EXPECT_FALSE(GetFlag(image, 1));
  SetFlag(image, 0, false);
  EXPECT_EQ(image[0], 0);
  SetFlag(image, 0, true);
  EXPECT_EQ(image[0], 1);
}

TEST(DoorInfoRecordFields, NamedFieldsSitAtTheirOffsets) {
  DoorInfoRecord r;
  // The length byte is a literal of its own because "A" is a hex digit and would otherwise be read
  // as part of the \x escape. The same holds for "Bob" and "ANS" below.
  const char name[] =
      "\x05"
      "Alice";
  std::memcpy(r.bytes + 0, name, 6);
  std::memcpy(r.bytes + 31,
              "\x03"
              "Bob",
              4);
  std::memcpy(r.bytes + 202, "\x02xy", 3);
  std::memcpy(r.bytes + 761,
              "\x03"
              "ANS",
              4);
  // Just the two low bytes of the seconds are set, so the sum comes out right because a new record
  // starts zeroed.
  r.bytes[368] = 0x10;  // 3600 = 0x0E10
  r.bytes[369] = 0x0E;
  r.bytes[1114] = 0x60;  // 2400 = 0x0960
  r.bytes[1115] = 0x09;
  r.bytes[765] = 7;

  EXPECT_EQ(UserName(r).Str(), "Alice");
  EXPECT_EQ(SecondName(r).Str(), "Bob");
  EXPECT_EQ(ConferenceAccess(r).Str(), "xy");
  EXPECT_EQ(Graphics(r).Str(), "ANS");
  EXPECT_EQ(SecondsLeft(r), 3600);
  EXPECT_EQ(ConnectRate(r), 2400);
  EXPECT_TRUE(DoorFlag(r, DoorInfoField::LocalSession));

  // -5 is 0xFFFFFFFB, so the lowest byte is 0xFB and the sign fills the field up to its fourth
  // byte at 371.
  SetSecondsLeft(r, -5);
  EXPECT_EQ(r.bytes[368], 0xFB);
  EXPECT_EQ(r.bytes[371], 0xFF);
  SetDoorFlag(r, DoorInfoField::CaptureOn, true);
  EXPECT_EQ(r.bytes[757], 1);
}

TEST(DoorInfoRecordFields, UserNameLongerThanItsRoomStopsAtTheRoom) {
  DoorInfoRecord r;
  r.bytes[0] = 200;
  // Byte 31 already belongs to the second name, so the user name has to stop at 30 characters,
  // whatever its length byte says.
  for (int i = 1; i <= 31; ++i) r.bytes[i] = 'n';
  EXPECT_EQ(UserName(r).Length(), 30u);
}

TEST(NodeConfigRecordFields, NamedFieldsSitAtTheirOffsets) {
  NodeConfigRecord r;
  std::memcpy(r.bytes + 174,
              "\x07"
              "C:\\DOOR",
              8);
  std::memcpy(r.bytes + 723,
              "\x04"
              "C:\\C",
              5);
  std::memcpy(r.bytes + 846,
              "\x02"
              "12",
              3);
  std::memcpy(r.bytes + 850, "\x04$2F8", 5);
  r.bytes[857] = 2;
  // Sets the lowest and the highest byte of the field at 858 to 861; 0x80000001 comes back only if
  // all four bytes are read, low byte first.
  r.bytes[858] = 1;
  r.bytes[861] = 0x80;

  EXPECT_EQ(DoorDirectory(r).Str(), "C:\\DOOR");
  EXPECT_EQ(CaptureDirectory(r).Str(), "C:\\C");
  EXPECT_EQ(UartVectorText(r).Str(), "12");
  EXPECT_EQ(UartBaseText(r).Str(), "$2F8");
  EXPECT_EQ(ConfigByte(r, NodeConfigField::ComPortNumber), 2);
  EXPECT_EQ(FossilRequired(r), static_cast<int32_t>(0x80000001u));
}

// Macro n starts at 2313 + 66 * (n - 1), a length byte and 65 characters, so macro 20 starts at
// 2313 + 1254 = 3567. Numbers count from 1.
TEST(NodeConfigRecordFields, MacrosAreSixtySixBytesApart) {
  NodeConfigRecord r;
  std::memcpy(r.bytes + 2313, "\x02m1", 3);
  // Macro 20 fills offsets 3567 to 3632.
  r.bytes[3567] = 65;
  for (int i = 3568; i <= 3632; ++i) r.bytes[i] = 'z';
  r.bytes[3633] = 'X';  // first byte after the table

  EXPECT_EQ(SysopMacro(r, 1).Str(), "m1");
  Text last = SysopMacro(r, 20);
  EXPECT_EQ(last.Length(), 65u);
  // An "X" in the text would mean that the read ran past the macro into the byte behind the table.
  EXPECT_FALSE(last.Contains("X"));
  EXPECT_EQ(SysopMacro(r, 2).Str(), "");
}

}  // namespace
