/*
 * Builds door records as raw byte images and moves them in and out of a test PC's directory tree.
 * MakeNodeConfig and MakeDoorInfo lay a pattern over the record and then set named fields on top,
 * so the pattern has to come first. WriteConfig and WriteDoorFile turn a record into a string
 * through Image and store it; DoorFileBytes, DoorInfoAt and FirstDifference serve the way back,
 * when a test compares what the door left behind.
 */
#include "tests/support/door_fixture.h"

#include <bit>
#include <cstring>
#include <filesystem>

#include "doorkit/console/direct_video.h"
#include "doorkit/session/door_port.h"
#include "doorkit/session/door_startup.h"
#include "doorkit/session/door_state.h"

namespace doorfix {

namespace {

// As 37 is odd, the values run through all 256 bytes before repeating. Seed 11 starts 11, 48, 85;
// a different seed per record type keeps the two patterns apart at equal offsets.
void FillPattern(uint8_t* image, size_t size, uint8_t seed) {
  for (size_t i = 0; i < size; ++i) image[i] = static_cast<uint8_t>(i * 37 + seed);
}

template <typename Record>
std::string ImageOf(const Record& r) {
  // The explicit size keeps zero bytes inside the image from ending the string early.
  return std::string(reinterpret_cast<const char*>(r.bytes), Record::kSize);
}

}  // namespace

// Bytes after the text keep what they held before, here the pattern. The text must fit its field
// and the one length byte, so 255 characters at most.
void PutText(uint8_t* image, size_t offset, std::string_view text) {
  image[offset] = static_cast<uint8_t>(text.size());
  std::memcpy(image + offset + 1, text.data(), text.size());
}

void PutReal(uint8_t* image, size_t offset, double value) {
  // Shifting makes the order independent of the host: 2.5 is 0x4004000000000000, so six zero bytes
  // come first, then 04 and 40.
  uint64_t bits = std::bit_cast<uint64_t>(value);
  for (size_t i = 0; i < 8; ++i) image[offset + i] = static_cast<uint8_t>(bits >> (8 * i));
}

NodeConfigRecord MakeNodeConfig(std::string_view door_directory,
                                std::string_view capture_directory) {
  namespace F = NodeConfigField;
  NodeConfigRecord r;
  FillPattern(r.bytes, NodeConfigRecord::kSize, 11);
  PutText(r.bytes, F::DoorDirectory, door_directory);
  PutText(r.bytes, F::CaptureDirectory, capture_directory);
  r.bytes[F::UartIrq] = 0;
  PutText(r.bytes, F::UartVectorText, "0");
  PutText(r.bytes, F::UartBaseText, "0");
  r.bytes[F::FossilSendFlag] = 1;
  r.bytes[F::ComPortNumber] = 1;
  SetI32(r.bytes, F::FossilRequired, 0);
  r.bytes[F::LineParity] = 'N';
  r.bytes[F::LineDataBits] = 8;
  r.bytes[F::LineStopBits] = 1;
  r.bytes[F::BarForeground] = 15;
  r.bytes[F::BarBackground] = 1;
  r.bytes[F::BarHighlight] = 14;
  r.bytes[F::IgnoreLocalColour] = 0;
  r.bytes[F::PagerTones] = 0;
  // Writes just the length byte of each slot; otherwise a pattern byte would be taken as a macro's
  // length.
  for (int n = 0; n < 20; ++n) PutText(r.bytes, F::SysopMacros + F::SysopMacroStride * n, "");
  return r;
}

DoorInfoRecord MakeDoorInfo() {
  namespace F = DoorInfoField;
  DoorInfoRecord r;
  FillPattern(r.bytes, DoorInfoRecord::kSize, 5);
  PutText(r.bytes, F::UserName, "John Caller");
  PutText(r.bytes, F::SecondName, "Springfield");
  PutText(r.bytes, F::ConferenceAccess, "ab");
  r.bytes[F::SecurityLevel] = 5;
  SetI32(r.bytes, F::UploadCount, 7);
  SetI32(r.bytes, F::DownloadCount, 12);
  PutReal(r.bytes, F::UploadAmount, 1234.4);
  PutReal(r.bytes, F::DownloadAmount, 2.5);
  SetI32(r.bytes, F::SecondsLeft, 3600);
  // The pattern has left arbitrary values in these bytes, which would read as set flags.
  for (size_t flag : {F::SysopChatted, F::CarrierLost, F::FlagS, F::ChatAvailable, F::StatusBarOn,
                      F::CaptureOn, F::FlagF, F::PagePending}) {
    r.bytes[flag] = 0;
  }
  PutText(r.bytes, F::Graphics, "ANS");
  r.bytes[F::LocalSession] = 1;
  SetI32(r.bytes, F::ConnectRate, 2400);
  return r;
}

std::string Image(const NodeConfigRecord& r) { return ImageOf(r); }
std::string Image(const DoorInfoRecord& r) { return ImageOf(r); }

DoorInfoRecord DoorInfoAt(const std::string& file_bytes, size_t index) {
  DoorInfoRecord r;
  // Records lie back to back with no file header, so index 1 starts at kSize.
  std::memcpy(r.bytes, file_bytes.data() + index * DoorInfoRecord::kSize, DoorInfoRecord::kSize);
  return r;
}

void MakeDirectory(testpc::TestPc& t, const std::string& relative) {
  // A directory that already exists is no error, so the writers below can call this each time.
  std::filesystem::create_directories(std::filesystem::path(t.Dir()) / relative);
}

void WriteConfig(testpc::TestPc& t, const NodeConfigRecord& r, int node,
                 const std::string& bbs_dir) {
  MakeDirectory(t, bbs_dir);
  t.WriteFile(bbs_dir + "/CONFIG." + std::to_string(node), Image(r));
}

void WriteDoorFile(testpc::TestPc& t, const DoorInfoRecord& r, int node,
                   const std::string& door_dir, int copies) {
  MakeDirectory(t, door_dir);
  std::string bytes;
  for (int i = 0; i < copies; ++i) bytes += Image(r);
  t.WriteFile(door_dir + "/KVDOOR." + std::to_string(node), bytes);
}

std::string DoorFileBytes(testpc::TestPc& t, int node, const std::string& door_dir) {
  return t.ReadFile(door_dir + "/KVDOOR." + std::to_string(node));
}

std::string FirstDifference(const std::string& actual, const std::string& expected) {
  if (actual == expected) return "same";
  if (actual.size() != expected.size()) {
    return "size " + std::to_string(actual.size()) + " instead of " +
           std::to_string(expected.size());
  }
  // Sizes are equal and contents are not, so the loop must stop inside the strings. "abc" against
  // "abd" gives "offset 2: 99 instead of 100".
  size_t i = 0;
  while (actual[i] == expected[i]) ++i;
  return "offset " + std::to_string(i) + ": " + std::to_string(static_cast<uint8_t>(actual[i])) +
         " instead of " + std::to_string(static_cast<uint8_t>(expected[i]));
}

testpc::Options DoorOptions(const std::string& node_argument, const std::string& system) {
  testpc::Options o;
  o.args = {node_argument};
  o.environment = {"SYSTEM=" + system};
  o.com_links = {1};
  return o;
}

void StartDoor() {
  ResetDoorState();
  VideoInit();
  SerialBackEndInit();
  DoorKitInit();
}

}  // namespace doorfix
