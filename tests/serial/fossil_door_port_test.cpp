// The FOSSIL build's serial line as the door kit sees it: the driver check at
// start-up, the caller's line, the send flag, and the port work at shutdown.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>
#include "doorkit/session/door_port.h"
#include "doorkit/session/door_records.h"
#include "doorkit/session/door_state.h"
#include "serial/fossil/fossil_client.h"
#include "tests/support/test_pc.h"

namespace {

using testpc::Options;
using testpc::TestPc;

const std::string kNoDriver = "\xFE ERROR: There is no Fossil Driver Resident in Memory.";

// The defaults make a remote caller at 2400 with the driver loaded, so each test names only what
// it changes. Designated initializers must follow the order of these fields.
struct Session {
  bool driver = true;
  bool local = false;
  int32_t fossil_required = 1;
  int32_t connect_rate = 2400;
  uint8_t send_flag = 1;
};

class FossilDoorPort : public ::testing::Test {
 protected:
  // A node on COM2 whose caller is plugged in there.
  void Start(const Session& s) {
    Options o;
    o.com_links = {2};
    o.fossil_resident = s.driver;
    pc_ = std::make_unique<TestPc>(o);
    ResetDoorState();
    // Set by hand so that a port number left by an earlier test or loop pass cannot satisfy the
    // checks on FossilPort.
    FossilPort = kNoFossilPort;
    uint8_t* config = Door.NodeConfig.bytes;
    SetU8(config, NodeConfigField::ComPortNumber, 2);
    SetI32(config, NodeConfigField::FossilRequired, s.fossil_required);
    // 7E1 differs from the 8N1 the line starts with, so the trace shows whether the door set it.
    SetU8(config, NodeConfigField::LineParity, 'E');
    SetU8(config, NodeConfigField::LineDataBits, 7);
    SetU8(config, NodeConfigField::LineStopBits, 1);
    SetU8(config, NodeConfigField::FossilSendFlag, s.send_flag);
    SetI32(Door.DoorInfo.bytes, DoorInfoField::ConnectRate, s.connect_rate);
    SetFlag(Door.DoorInfo.bytes, DoorInfoField::LocalSession, s.local);
  }

  // Looks at one row at a time, so a text that wraps onto the next row is not found.
  bool ScreenShows(const std::string& text) const {
    for (int row = 1; row <= 25; ++row)
      if (pc_->Row(row).find(text) != std::string::npos) return true;
    return false;
  }

  // Counts the trace's entries for COM2's line settings. The starting state is one of them, so 1
  // means that nothing has set the line since.
  int LineEvents() const {
    int n = 0;
    for (const std::string& line : pc_->Trace()) n += line.find(" COM2 line ") != std::string::npos;
    return n;
  }

  // Drops what stands before the first space of a trace line and compares the rest whole, so a
  // partial event does not match.
  bool Traced(const std::string& event) const {
    for (const std::string& line : pc_->Trace())
      if (line.substr(line.find(' ') + 1) == event) return true;
    return false;
  }

  std::unique_ptr<TestPc> pc_;
};

TEST(FossilBanner, NamesTheBuild) {
  EXPECT_STREQ(KitBannerWords(), "Korvan DoorKit (Fossil) v1.1 BETA");
  EXPECT_FALSE(CaptureClosedBeforeRecord());
}

TEST_F(FossilDoorPort, MissingDriverIsFatalWhenRequired) {
  for (bool local : {false, true}) {
    Start({.driver = false, .local = local});
    // Run gives 0 here because the session ends the program; it gives -1 when the body runs to its
    // end.
    int code = pc_->Run([] { OpenSessionPort(); });
    EXPECT_EQ(code, 0) << local;
    EXPECT_TRUE(ScreenShows(kNoDriver)) << local;
  }
}

TEST_F(FossilDoorPort, MissingDriverIsNoMatterWhenNotRequired) {
  Start({.driver = false, .fossil_required = 0});
  int code = pc_->Run([] { OpenSessionPort(); });
  EXPECT_EQ(code, -1);
  EXPECT_FALSE(ScreenShows("ERROR"));
  EXPECT_EQ(FossilPort, 1);  // later calls still go to interrupt 14h for the port
}

TEST_F(FossilDoorPort, SessionGetsTheCallersLine) {
  Start({});
  EXPECT_EQ(pc_->Run([] { OpenSessionPort(); }), -1);
  // The driver counts ports from 0, so the configured COM2 is port 1.
  EXPECT_EQ(FossilPort, 1);
  EXPECT_TRUE(Traced("COM2 line 2400 7E1"));
  EXPECT_EQ(pc_->Com(2).rate, 2400u);
  EXPECT_FALSE(ScreenShows("ERROR"));
}

TEST_F(FossilDoorPort, LocalSessionOnlyChecksForTheDriver) {
  Start({.local = true});
  EXPECT_EQ(pc_->Run([] { OpenSessionPort(); }), -1);
  EXPECT_EQ(FossilPort, 1);
  EXPECT_EQ(LineEvents(), 1);  // the start state alone
  EXPECT_EQ(pc_->Com(2).rate, 0u);
}

TEST_F(FossilDoorPort, RateWithoutACodeLeavesTheLine) {
  // The driver's set-line call takes the rate as a three-bit code, and those codes stop at 38400.
  Start({.connect_rate = 57600});
  EXPECT_EQ(pc_->Run([] { OpenSessionPort(); }), -1);
  EXPECT_EQ(LineEvents(), 1);
  EXPECT_TRUE(Traced("COM2 line 9600 8N1"));
}

TEST_F(FossilDoorPort, CharactersAreSentOnlyWithTheSendFlagAtOne) {
  // 2 and 255 show that the flag is compared with 1, not merely tested for nonzero.
  for (uint8_t flag : {0, 1, 2, 255}) {
    Start({.send_flag = flag});
    pc_->Run([] {
      OpenSessionPort();
      SessionSendChar('o');
      SessionSendChar('k');
    });
    EXPECT_EQ(pc_->Com(2).Sent(), flag == 1 ? "ok" : "") << int(flag);
  }
}

TEST_F(FossilDoorPort, InputThroughTheDriver) {
  Start({});
  // Fed before the port is opened, so opening it must not discard waiting input.
  pc_->Com(2).Feed("y");
  pc_->Run([this] {
    OpenSessionPort();
    EXPECT_TRUE(SessionCarrierPresent());
    // A failed ASSERT leaves the lambda, so the receive below is not tried with nothing waiting.
    ASSERT_TRUE(SessionCharReady());
    EXPECT_EQ(SessionReceiveChar(), 'y');
    EXPECT_FALSE(SessionCharReady());
    pc_->Com(2).SetCarrier(false);
    EXPECT_FALSE(SessionCarrierPresent());
  });
}

TEST_F(FossilDoorPort, ShutdownDrainsThenReleasesThePort) {
  Start({});
  // Pacing makes characters take line time: at 2400 7E1 each is 10 bits, about 4.2 ms, so "bye"
  // needs some 12.5 ms and is still unsent right after the loop.
  pc_->Com(2).paced = true;
  pc_->Run([this] {
    OpenSessionPort();
    for (char ch : std::string("bye")) SessionSendChar(static_cast<uint8_t>(ch));
    EXPECT_EQ(pc_->Com(2).Sent(), "");
    SessionPortBeforeRecord();
    EXPECT_EQ(pc_->Com(2).Sent(), "bye");
    // The drain alone keeps the port; only the second call gives it up.
    EXPECT_EQ(FossilPort, 1);
    SessionPortAfterRecord();
    EXPECT_EQ(FossilPort, kNoFossilPort);
    // DTR stays up after the release, so the caller is not hung up on.
    EXPECT_TRUE(pc_->Com(2).dtr);
  });
}

TEST_F(FossilDoorPort, LocalShutdownLeavesThePortAlone) {
  Start({.local = true});
  pc_->Run([] {
    OpenSessionPort();
    SessionPortBeforeRecord();
    SessionPortAfterRecord();
  });
  // Still the number set on opening: for a local session neither shutdown call resets it.
  EXPECT_EQ(FossilPort, 1);
}

}  // namespace
