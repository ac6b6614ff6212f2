/*
 * Builds a door session by hand on a test PC and runs a callback in it. The door's state is
 * global, so it is reset first, then the records are filled, and only then are video and the port
 * started. WriteInSession spends the first input byte on the session flags and feeds the rest to a
 * writer inside that session.
 */
#include "tests/fuzz/fuzz_session.h"

#include "doorkit/console/direct_video.h"
#include "doorkit/session/door_port.h"
#include "doorkit/session/door_records.h"
#include "doorkit/session/door_state.h"
#include "platform/pc/text_window.h"
#include "platform/pc/timer.h"

namespace fuzz {

void InSession(uint8_t flags, const std::function<void()>& fn) {
  constexpr int kCallerCom = 2;
  testpc::Options options;
  // The node configuration below takes the same constant, so the session's port is the one with a
  // link.
  options.com_links = {kCallerCom};
  testpc::TestPc pc(options);
  pc.Run([&] {
    ResetDoorState();
    uint8_t* config = Door.NodeConfig.bytes;
    SetU8(config, NodeConfigField::ComPortNumber, kCallerCom);
    SetU8(config, NodeConfigField::FossilSendFlag, 1);
    SetU8(config, NodeConfigField::IgnoreLocalColour, (flags & 8) ? 1 : 0);
    SetU8(config, NodeConfigField::LineDataBits, 8);
    SetU8(config, NodeConfigField::LineParity, 'N');
    SetU8(config, NodeConfigField::LineStopBits, 1);
    SetI32(Door.DoorInfo.bytes, DoorInfoField::ConnectRate, 9600);
    SetSecondsLeft(Door.DoorInfo, 3600);
    SetDoorFlag(Door.DoorInfo, DoorInfoField::LocalSession, (flags & 1) != 0);
    SetDoorFlag(Door.DoorInfo, DoorInfoField::StatusBarOn, (flags & 2) != 0);
    Door.GraphicsMode = Text((flags & 4) ? "ASC" : "ANS");
    Door.LastRow = static_cast<uint8_t>(pc::ScreenRows());
    VideoInit();
    OpenSessionPort();
    // With the status bar on the window starts at row 3; Door.CursorRow below has to match that
    // top row.
    pc::SetWindow(1, (flags & 2) ? 3 : 1, 80, Door.LastRow);
    Door.TextAttribute = 0x07;
    pc::SetTextAttr(0x07);
    Door.CursorCol = 1;
    Door.CursorRow = static_cast<uint8_t>((flags & 2) ? 3 : 1);
    Door.SessionStartTicks = pc::BiosTicks();
    Door.LastKeyTicks = Door.SessionStartTicks;
    Door.StatusRefreshTicks = Door.SessionStartTicks;
    fn();
  });
}

void WriteInSession(const uint8_t* data, size_t size, void (*write)(const Text&)) {
  Input input(data, size);
  const uint8_t flags = input.Byte();
  const std::string bytes = input.Rest();
  InSession(flags, [&] {
    // The last piece is cut short by substr: 600 bytes go as 255, 255 and 90, and an empty rest
    // writes nothing.
    for (size_t at = 0; at < bytes.size(); at += Text::kMax)
      write(Text(std::string_view(bytes).substr(at, Text::kMax)));
  });
}

}  // namespace fuzz
