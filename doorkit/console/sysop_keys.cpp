// The sysop's hot keys: extended keys of the local keyboard, by scan code.
#include "doorkit/console/sysop_keys.h"

#include "doorkit/console/colour_codes.h"
#include "doorkit/console/sysop_chat.h"
#include "doorkit/console/text_helpers.h"
#include "doorkit/session/door_records.h"
#include "doorkit/session/door_startup.h"
#include "doorkit/session/door_state.h"
#include "doorkit/session/status_bar.h"
#include "platform/pc/dos_files.h"
#include "platform/pc/dos_process.h"
#include "platform/pc/keyboard.h"

namespace {

constexpr uint8_t kEsc = 27;

constexpr uint8_t kShiftF1 = 84, kShiftF10 = 93;
constexpr uint8_t kCtrlF1 = 94, kCtrlF10 = 103;
constexpr int32_t kTimeStep = 300;

uint8_t& DoorByte(size_t offset) { return Door.DoorInfo.bytes[offset]; }

// With the bar off its two rows belong to the text window, so drawing there would overwrite door
// output.
void RefreshFlags() {
  if (DoorFlag(Door.DoorInfo, DoorInfoField::StatusBarOn)) DrawStatusBar(BarMode::BarFlags);
}

void ToggleDoorFlag(size_t offset) {
  Toggle(DoorByte(offset));
  RefreshFlags();
}

// F1 also works from inside a chat: the chat loop's GetKey lands here again, the flip clears
// ChatActive, the nested SysopChat only prints its closing text, and the outer loop then ends.
void StartOrEndChat() {
  Door.SysopKeyHandled = true;
  Door.ChatActive = !Door.ChatActive;
  SysopChat();
  // Set again because each GetKey during the chat cleared it; ReadLine needs it to end its line.
  Door.SysopKeyHandled = true;
}

void SwitchGraphicsMode() {
  Door.GraphicsMode = AnsiGraphics() ? Text("ASC") : Text("ANS");
  RefreshFlags();
}

void CaptureKey() {
  ToggleCapture();
  RefreshFlags();
}

[[noreturn]] void HangUp() {
  DoorShutdown();
  pc::Halt(0);
}

void SendMacro(int n) {
  WriteCoded(SysopMacro(Door.NodeConfig, n));
  Door.SysopKeyHandled = true;
}

void RunSysopKey(uint8_t scan) {
  switch (scan) {
    case 59: StartOrEndChat(); return;          // F1
    case 68: ToggleStatusBar(); return;         // F10
    case 30: SwitchGraphicsMode(); return;      // Alt-A
    case 31: ToggleDoorFlag(DoorInfoField::FlagS); return;          // Alt-S
    case 33: ToggleDoorFlag(DoorInfoField::FlagF); return;          // Alt-F
    case 46: ToggleDoorFlag(DoorInfoField::ChatAvailable); return;  // Alt-C
    case 16: CaptureKey(); return;              // Alt-Q
    case 35:                                    // Alt-H
    // HangUp never returns, so this case cannot run on into PgUp.
    case 45: HangUp();                          // Alt-X
    case 73: AdjustTimeLimit(kTimeStep); return;   // PgUp
    case 81: AdjustTimeLimit(-kTimeStep); return;  // PgDn
    // Cursor keys travel as flags, since SysopKey returns 0 for them; GetKey cleared all six
    // before this key was read.
    case 72: Door.KeyUp = true; return;
    case 80: Door.KeyDown = true; return;
    case 75: Door.KeyLeft = true; return;
    case 77: Door.KeyRight = true; return;
    case 71: Door.KeyHome = true; return;
    case 79: Door.KeyEnd = true; return;
    default: break;
  }
  if (scan >= kShiftF1 && scan <= kShiftF10) {
    // Shift-F1 to Shift-F10 give macros 1 to 10: scan 86 is 86 - 84 + 1 = 3.
    SendMacro(scan - kShiftF1 + 1);
  } else if (scan >= kCtrlF1 && scan <= kCtrlF10) {
    // Ctrl-F1 to Ctrl-F10 continue with 11 to 20: scan 103 is 103 - 94 + 11 = 20.
    SendMacro(scan - kCtrlF1 + 11);
  }
}

}  // namespace

uint8_t SysopKey(uint8_t key) {
  if (key == kEsc && Door.ChatActive) {
    Door.SysopKeyHandled = true;
    // Must be cleared before the call, or SysopChat would open a second chat inside the first.
    Door.ChatActive = false;
    SysopChat();  // only shows the closing text now
    return kEsc;
  }
  if (key == 0) {
    // An extended key arrives as 0 followed by its scan code; the test avoids waiting for a second
    // byte that is not there.
    if (pc::KeyPressed()) RunSysopKey(pc::ReadKey());
    return 0;
  }
  return key;
}

void OpenCaptureFile() {
  const Text name = JoinPath(CaptureDirectory(Door.NodeConfig),
                             Text("KVCAP") + IntToText(Door.NodeNumber) + Text(".CAP"));
  if (FileExists(name)) {
    pc::AppendTextFile(Door.CaptureFile, name.View());
  } else {
    pc::RewriteTextFile(Door.CaptureFile, name.View());
  }
}

void ToggleCapture() {
  // Flipped first, so the test below sees the new state: on opens the file, off closes it.
  Toggle(DoorByte(DoorInfoField::CaptureOn));
  if (DoorFlag(Door.DoorInfo, DoorInfoField::CaptureOn)) {
    OpenCaptureFile();
  } else {
    pc::CloseTextFile(Door.CaptureFile);
  }
}
