// Start-up failures of the UART build.
#include "doorkit/session/door_records.h"
#include "tests/support/door_fixture.h"

constexpr const char* kBannerWords = "Korvan DoorKit (Uart) v1.0 BETA";

#include "tests/doorkit/session_fatal_cases.h"

namespace {

// A port with no UART behind it cannot be opened: the status (no UART
// answers there) is shown without the banner.
TEST(UartStartupFailure, PortThatCannotBeOpened) {
  testpc::Options options = doorfix::DoorOptions();
  options.com_links = {};
  testpc::TestPc t(options);
  doorfix::WriteConfig(t, doorfix::MakeNodeConfig());
  DoorInfoRecord info = doorfix::MakeDoorInfo();
  SetDoorFlag(info, DoorInfoField::LocalSession, false);
  doorfix::WriteDoorFile(t, info);

  EXPECT_EQ(t.Run([] { doorfix::StartDoor(); }), 0);
  const std::string prefix = "\xFE Failed to open port: ";
  EXPECT_EQ(t.Row(1).substr(0, prefix.size()), prefix);
  EXPECT_EQ(t.Row(1).substr(prefix.size(), 5), "8906 ");
  EXPECT_NE(t.Row(1).substr(0, 6), "Korvan");
  EXPECT_EQ(doorfix::FirstDifference(doorfix::DoorFileBytes(t), doorfix::Image(info)), "same");
}

}  // namespace
