// A door session on a test PC for the console tests: the caller on COM2
// through the resident FOSSIL driver, the fields of Door set directly, the
// screen, the caller's bytes and the capture file read back.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>

#include "doorkit/console/direct_video.h"
#include "doorkit/session/door_port.h"
#include "doorkit/session/door_records.h"
#include "doorkit/session/door_state.h"
#include "platform/pc/dos_files.h"
#include "platform/pc/machine.h"
#include "platform/pc/text_window.h"
#include "platform/pc/timer.h"
#include "platform/pc/video_bios.h"
#include "tests/doorkit/caller_fixture.h"
#include "tests/support/test_pc.h"

namespace consoletest {

using callertest::kEsc;

// The choices for one console test session. StartSession builds a new test PC from them and fills
// the global Door inside InDoor; a test then writes through the door and reads back the screen,
// both cursors and the capture file. The defaults give a remote ANS session on a 25-row VGA
// screen, with no capture and no status bar.
struct SessionSetup {
  bool local = false;
  bool capture = false;
  bool status_bar = false;
  bool send_flag = true;  // node configuration byte 856
  bool ignore_local_colour = false;
  const char* graphics = "ANS";
  pc::Adapter video = pc::Adapter::Vga;
  int rows = 25;
};

constexpr int kCallerCom = 2;
constexpr const char* kCaptureName = "KVCAP1.CAP";

// Fills a row out to 80 cells, so "Hi there" gains 72 spaces. The text must not exceed 80
// characters: the unsigned subtraction would wrap to a huge count and the string constructor would
// throw.
inline std::string Padded(const std::string& s) { return s + std::string(80 - s.size(), ' '); }

class ConsoleTest : public callertest::CallerTest {
 protected:
  ConsoleTest() : CallerTest(kCallerCom) {}

  void StartSession(const SessionSetup& setup = {}) {
    setup_ = setup;
    // The old PC has to go before the next is built, because the machine behind it is global;
    // assigning alone would construct the new one first.
    pc_.reset();
    testpc::Options options;
    // The link is fitted for local sessions too; only the LocalSession flag below tells them
    // apart.
    options.com_links = {kCallerCom};
    options.video = setup.video;
    options.rows = setup.rows;
    pc_ = std::make_unique<testpc::TestPc>(options);
    InDoor([&] {
      // Door outlives the PC, so fields left by an earlier session are cleared before any are set.
      ResetDoorState();
      uint8_t* config = Door.NodeConfig.bytes;
      SetU8(config, NodeConfigField::ComPortNumber, kCallerCom);
      SetU8(config, NodeConfigField::FossilSendFlag, setup.send_flag ? 1 : 0);
      SetU8(config, NodeConfigField::IgnoreLocalColour, setup.ignore_local_colour ? 1 : 0);
      SetU8(config, NodeConfigField::LineDataBits, 8);
      SetU8(config, NodeConfigField::LineParity, 'N');
      SetU8(config, NodeConfigField::LineStopBits, 1);
      SetI32(Door.DoorInfo.bytes, DoorInfoField::ConnectRate, 9600);
      SetSecondsLeft(Door.DoorInfo, 3600);
      SetDoorFlag(Door.DoorInfo, DoorInfoField::LocalSession, setup.local);
      SetDoorFlag(Door.DoorInfo, DoorInfoField::CaptureOn, setup.capture);
      SetDoorFlag(Door.DoorInfo, DoorInfoField::StatusBarOn, setup.status_bar);
      Door.GraphicsMode = Text(setup.graphics);
      Door.LastRow = static_cast<uint8_t>(pc::ScreenRows());
      VideoInit();
      if (setup.capture) pc::RewriteTextFile(Door.CaptureFile, kCaptureName);
      OpenSessionPort();
      // With the status bar on, the window starts at row 3, leaving rows 1 and 2 outside it.
      pc::SetWindow(1, setup.status_bar ? 3 : 1, 80, Door.LastRow);
      Door.TextAttribute = 0x07;
      pc::SetTextAttr(0x07);
      // The tracked cursor holds screen coordinates: under a status bar it starts at row 3, which
      // is the window's row 1.
      Door.CursorCol = 1;
      Door.CursorRow = static_cast<uint8_t>(setup.status_bar ? 3 : 1);
      Door.SessionStartTicks = pc::BiosTicks();
      Door.LastKeyTicks = Door.SessionStartTicks;
      Door.StatusRefreshTicks = Door.SessionStartTicks;
    });
  }

  // The capture file as it stands (closed to read it, then appended to again).
  std::string Captured() {
    // Needs a session started with capture on, since StartSession opens the file only then.
    InDoor([] { pc::CloseTextFile(Door.CaptureFile); });
    std::string contents = pc_->ReadFile(kCaptureName);
    InDoor([] { pc::AppendTextFile(Door.CaptureFile, kCaptureName); });
    return contents;
  }

  std::string Row(int row) const { return pc_->Row(row); }
  uint8_t Attr(int row, int col) const { return pc_->Attr(row, col); }
  pc::ScreenState Screen() {
    pc::ScreenState s{};
    InDoor([&] { s = pc::Screen(); });
    return s;
  }
  // The window cursor, in window coordinates.
  std::pair<int, int> WindowCursor() {
    std::pair<int, int> at;
    InDoor([&] { at = {pc::WhereX(), pc::WhereY()}; });
    return at;
  }
  std::pair<int, int> Tracked() const { return {Door.CursorCol, Door.CursorRow}; }

  SessionSetup setup_;
};

}  // namespace consoletest
