// The chat between sysop and caller: one shared line, each side in its own
// colour, word wrap at column 80, ended by EXIT or by the sysop's F1 or ESC.
#include "doorkit/console/sysop_chat.h"

#include "doorkit/console/colour_codes.h"
#include "doorkit/console/key_input.h"
#include "doorkit/console/line_input.h"
#include "doorkit/console/output_pipeline.h"
#include "doorkit/console/text_helpers.h"
#include "doorkit/session/door_activity.h"
#include "doorkit/session/door_records.h"
#include "doorkit/session/door_state.h"
#include "doorkit/session/status_bar.h"
#include "platform/pc/timer.h"

namespace {

constexpr uint8_t kBackspace = 8;
constexpr uint8_t kTab = 9;
constexpr uint8_t kEnter = 13;
constexpr uint8_t kCtrlX = 24;
constexpr size_t kTabLimit = 79;

const Text kSysopColour("@X02");
const Text kCallerColour("@X05");

enum class Side { Sysop, Caller };

void SendColour(const Text& colour) {
  if (AnsiGraphics()) WriteCoded(colour);
}

// The colour changes at the first key from the other side, before it is shown.
void FollowSide(Side& side) {
  if (Door.LastKeyLocal && side == Side::Caller) {
    SendColour(kSysopColour);
    side = Side::Sysop;
  } else if (!Door.LastKeyLocal && side == Side::Sysop) {
    SendColour(kCallerColour);
    side = Side::Caller;
  }
}

void TabToNextStop(Text& line) {
  if (line.Length() >= kTabLimit) return;
  const size_t count = 8 * (line.Length() / 8 + 1) - line.Length();
  for (size_t i = 0; i < count; ++i) {
    WriteAnsi(Text(" "));
    line.Append(' ');
  }
}

void EndLine(Text& line) {
  WriteAnsiLn(Text());
  if (UpperCase(line).View() == "EXIT") {
    Door.ChatActive = false;
    WriteCoded(Text("\r\n\n@X07Ending Chat.\r\n"));
  }
  line = Text();
}

void TypeChar(Text& line, uint8_t key) {
  line.Append(key);
  if (WrapWord(line)) {
    WriteAnsi(Text("\r\n") + line);
  } else {
    WriteAnsi(OneChar(key));
  }
}

void ActOnKey(Text& line, uint8_t key) {
  if (key == kBackspace) {
    EraseChars(1);
    if (!line.Empty()) line.Truncate(line.Length() - 1);
  } else if (key == kTab) {
    TabToNextStop(line);
  } else if (key == kEnter) {
    EndLine(line);
  } else if (key == kCtrlX) {
    EraseChars(static_cast<uint8_t>(line.Length()));
    line = Text();
  } else if (key >= 32) {
    TypeChar(line, key);
  }
}

}  // namespace

void SysopChat() {
  if (!Door.ChatActive) {
    WriteCoded(Text("\r\n\nEnding Chat.\r\n"));
    return;
  }
  WriteCoded(Text("\r\n\nThis is Sysop, How can I help you?\r\n"));
  SetU8(Door.DoorInfo.bytes, DoorInfoField::SysopChatted, 1);
  SetU8(Door.DoorInfo.bytes, DoorInfoField::PagePending, 0);
  TellActivity(DoorActivity::ActivityChat);

  Side side = Side::Sysop;
  // The name loses its paged highlight.
  if (!UserName(Door.DoorInfo).Empty() && DoorFlag(Door.DoorInfo, DoorInfoField::StatusBarOn)) {
    DrawStatusBar(BarMode::BarAll);
  }
  SendColour(kSysopColour);

  Text line;
  do {
    // Keeps the inactivity limit from ending a chat.
    Door.LastKeyTicks = pc::BiosTicks();
    const uint8_t key = GetKey();
    FollowSide(side);
    ActOnKey(line, key);
  } while (Door.ChatActive);
  TellActivity(DoorActivity::ActivityIdle);
}
