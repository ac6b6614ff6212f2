// The two door files' records as whole byte images with named field access.
// Every byte the door does not use is carried through unchanged.
#pragma once
#include <cstddef>
#include <cstdint>
#include "doorkit/console/text.h"

// Little-endian field access on a byte image.
uint8_t GetU8(const uint8_t* image, size_t offset);
void SetU8(uint8_t* image, size_t offset, uint8_t value);
int32_t GetI32(const uint8_t* image, size_t offset);
void SetI32(uint8_t* image, size_t offset, int32_t value);
double GetReal(const uint8_t* image, size_t offset);  // IEEE 754 double
// A text field: length byte then characters, read within its room.
Text GetText(const uint8_t* image, size_t offset, size_t room);
bool GetFlag(const uint8_t* image, size_t offset);             // nonzero = on
void SetFlag(uint8_t* image, size_t offset, bool on);          // writes 1 or 0

// KVDOOR.node: one or more of these back to back.
struct DoorInfoRecord {
  static constexpr size_t kSize = 1453;
  uint8_t bytes[kSize] = {};
};

namespace DoorInfoField {
constexpr size_t UserName = 0, UserNameRoom = 30;
constexpr size_t SecondName = 31, SecondNameRoom = 170;
constexpr size_t ConferenceAccess = 202, ConferenceAccessRoom = 11;
constexpr size_t SecurityLevel = 214;
constexpr size_t UploadCount = 227;
constexpr size_t DownloadCount = 231;
constexpr size_t UploadAmount = 235;
constexpr size_t DownloadAmount = 243;
constexpr size_t SecondsLeft = 368;
constexpr size_t SysopChatted = 737;
constexpr size_t CarrierLost = 740;
constexpr size_t FlagS = 754;
constexpr size_t ChatAvailable = 755;
constexpr size_t StatusBarOn = 756;
constexpr size_t CaptureOn = 757;
constexpr size_t FlagF = 758;
constexpr size_t PagePending = 760;
constexpr size_t Graphics = 761, GraphicsRoom = 3;
constexpr size_t LocalSession = 765;
constexpr size_t ConnectRate = 1114;
}  // namespace DoorInfoField

// CONFIG.node: one record; the door never writes it.
struct NodeConfigRecord {
  static constexpr size_t kSize = 10000;
  uint8_t bytes[kSize] = {};
};

namespace NodeConfigField {
constexpr size_t DoorDirectory = 174, DoorDirectoryRoom = 255;
constexpr size_t CaptureDirectory = 723, CaptureDirectoryRoom = 121;
constexpr size_t UartIrq = 845;
constexpr size_t UartVectorText = 846, UartVectorTextRoom = 3;
constexpr size_t UartBaseText = 850, UartBaseTextRoom = 5;
constexpr size_t FossilSendFlag = 856;
constexpr size_t ComPortNumber = 857;
constexpr size_t FossilRequired = 858;
constexpr size_t LineParity = 862;
constexpr size_t LineDataBits = 863;
constexpr size_t LineStopBits = 864;
constexpr size_t BarForeground = 1546;
constexpr size_t BarBackground = 1547;
constexpr size_t BarHighlight = 1548;
constexpr size_t IgnoreLocalColour = 1553;
constexpr size_t PagerTones = 1562;
constexpr size_t SysopMacros = 2313, SysopMacroStride = 66, SysopMacroRoom = 65;
}  // namespace NodeConfigField

// Named accessors used across the kit.
Text UserName(const DoorInfoRecord& r);
Text SecondName(const DoorInfoRecord& r);
Text ConferenceAccess(const DoorInfoRecord& r);
Text Graphics(const DoorInfoRecord& r);
int32_t SecondsLeft(const DoorInfoRecord& r);
void SetSecondsLeft(DoorInfoRecord& r, int32_t seconds);
int32_t ConnectRate(const DoorInfoRecord& r);
bool DoorFlag(const DoorInfoRecord& r, size_t offset);
void SetDoorFlag(DoorInfoRecord& r, size_t offset, bool on);

Text DoorDirectory(const NodeConfigRecord& r);
Text CaptureDirectory(const NodeConfigRecord& r);
Text UartVectorText(const NodeConfigRecord& r);
Text UartBaseText(const NodeConfigRecord& r);
Text SysopMacro(const NodeConfigRecord& r, int n);  // n = 1..20
uint8_t ConfigByte(const NodeConfigRecord& r, size_t offset);
int32_t FossilRequired(const NodeConfigRecord& r);
