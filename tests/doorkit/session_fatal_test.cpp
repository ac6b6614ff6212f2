// Start-up failures of the FOSSIL build.
#include "doorkit/session/door_records.h"
#include "tests/support/door_fixture.h"

// Runs the shared start-up failures with this build's banner, and checks that a missing driver
// ends the program only when the configuration requires it. The constant stands before the include
// because the shared header uses it.
constexpr const char* kBannerWords = "Korvan DoorKit (Fossil) v1.1 BETA";

#include "tests/doorkit/session_fatal_cases.h"

namespace {

// The driver check is made in a local session too, without the banner.
TEST(FossilStartupFailure, MissingDriverWhenRequired) {
  testpc::Options options = doorfix::DoorOptions();
  options.fossil_resident = false;
  testpc::TestPc t(options);
  NodeConfigRecord config = doorfix::MakeNodeConfig();
  SetI32(config.bytes, NodeConfigField::FossilRequired, 1);
  doorfix::WriteConfig(t, config);
  doorfix::WriteDoorFile(t, doorfix::MakeDoorInfo());

  EXPECT_EQ(t.Run([] { doorfix::StartDoor(); }), 0);
  EXPECT_EQ(t.Row(1),
            fatal_cases::ScreenRow("\xFE"
                                   " ERROR: There is no Fossil Driver Resident in Memory."));
  EXPECT_EQ(t.Com(1).Sent(), "");
}

TEST(FossilStartupFailure, MissingDriverNotRequiredGoesOn) {
  testpc::Options options = doorfix::DoorOptions();
  options.fossil_resident = false;
  testpc::TestPc t(options);
  doorfix::WriteConfig(t, doorfix::MakeNodeConfig());
  doorfix::WriteDoorFile(t, doorfix::MakeDoorInfo());

  // -1 means that the start-up returned to its caller; a start-up that ends the program gives its
  // exit code, as the 0 above.
  EXPECT_EQ(t.Run([] { doorfix::StartDoor(); }), -1);
}

}  // namespace
