// SCAFFOLD: placeholder until the real implementation lands; every entry aborts.
#include <cstdlib>
#include "doorkit/session/door_records.h"
uint8_t GetU8(const uint8_t*, size_t) { std::abort(); }
void SetU8(uint8_t*, size_t, uint8_t) { std::abort(); }
int32_t GetI32(const uint8_t*, size_t) { std::abort(); }
void SetI32(uint8_t*, size_t, int32_t) { std::abort(); }
double GetReal(const uint8_t*, size_t) { std::abort(); }
Text GetText(const uint8_t*, size_t, size_t) { std::abort(); }
bool GetFlag(const uint8_t*, size_t) { std::abort(); }
void SetFlag(uint8_t*, size_t, bool) { std::abort(); }
Text UserName(const DoorInfoRecord&) { std::abort(); }
Text SecondName(const DoorInfoRecord&) { std::abort(); }
Text ConferenceAccess(const DoorInfoRecord&) { std::abort(); }
Text Graphics(const DoorInfoRecord&) { std::abort(); }
int32_t SecondsLeft(const DoorInfoRecord&) { std::abort(); }
void SetSecondsLeft(DoorInfoRecord&, int32_t) { std::abort(); }
int32_t ConnectRate(const DoorInfoRecord&) { std::abort(); }
bool DoorFlag(const DoorInfoRecord&, size_t) { std::abort(); }
void SetDoorFlag(DoorInfoRecord&, size_t, bool) { std::abort(); }
Text DoorDirectory(const NodeConfigRecord&) { std::abort(); }
Text CaptureDirectory(const NodeConfigRecord&) { std::abort(); }
Text UartVectorText(const NodeConfigRecord&) { std::abort(); }
Text UartBaseText(const NodeConfigRecord&) { std::abort(); }
Text SysopMacro(const NodeConfigRecord&, int) { std::abort(); }
uint8_t ConfigByte(const NodeConfigRecord&, size_t) { std::abort(); }
int32_t FossilRequired(const NodeConfigRecord&) { std::abort(); }
