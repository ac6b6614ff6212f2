// GetKey: one look at the caller's line and one at the local keyboard per call,
// with the carrier, the sysop keys and the time limits enforced on the way.
#include "doorkit/console/key_input.h"

#include "doorkit/console/sysop_keys.h"
#include "doorkit/session/door_port.h"
#include "doorkit/session/door_records.h"
#include "doorkit/session/door_startup.h"
#include "doorkit/session/door_state.h"
#include "doorkit/session/session_clock.h"
#include "platform/pc/dos_process.h"
#include "platform/pc/keyboard.h"
#include "platform/pc/timer.h"

namespace {

constexpr uint8_t kEsc = 27;

// How long each character of a cursor sequence is waited for after an ESC
// from the caller: the whole BIOS ticks within one second (18.2 a second).
// A lone ESC, or a line that drops, must not hold the node.
constexpr uint32_t kSequenceWaitTicks = 18;

void ClearCursorFlags() {
  Door.KeyUp = false;
  Door.KeyDown = false;
  Door.KeyLeft = false;
  Door.KeyRight = false;
  Door.KeyHome = false;
  Door.KeyEnd = false;
}

// The next character from the caller, waited for at most one second and only
// while the carrier holds. False when none came; a lost carrier is left for
// the next GetKey to see. The wait polls the tick count, as a DOS program
// does, which is also what lets time pass on the emulated PC.
bool ReceiveFollowingChar(uint8_t* ch) {
  const uint32_t start = pc::BiosTicks();
  for (;;) {
    if (SessionCharReady()) {
      *ch = SessionReceiveChar();
      return true;
    }
    if (!SessionCarrierPresent()) return false;
    if (TicksSince(start) >= kSequenceWaitTicks) return false;
  }
}

// The two characters after a caller's ESC: an ANSI cursor key sets its flag,
// anything else sets nothing. Whatever came is consumed.
void ReadCursorSequence() {
  uint8_t first = 0, second = 0;
  if (!ReceiveFollowingChar(&first)) return;
  if (!ReceiveFollowingChar(&second)) return;
  if (first != '[') return;
  switch (second) {
    case 'A': Door.KeyUp = true; break;
    case 'B': Door.KeyDown = true; break;
    case 'C': Door.KeyRight = true; break;
    case 'D': Door.KeyLeft = true; break;
    case 'H': Door.KeyHome = true; break;
    case 'K': Door.KeyEnd = true; break;
    default: break;
  }
}

}  // namespace

uint8_t GetKey() {
  ClearCursorFlags();
  Door.SysopKeyHandled = false;
  uint8_t key = 0;

  const bool local = DoorFlag(Door.DoorInfo, DoorInfoField::LocalSession);
  if (!local && !SessionCarrierPresent()) {
    SetU8(Door.DoorInfo.bytes, DoorInfoField::CarrierLost, 1);
    DoorShutdown();
    pc::Halt(0);
  }

  if (!local && SessionCharReady()) {
    key = SessionReceiveChar();
    Door.LastKeyLocal = false;
    if (key == kEsc) ReadCursorSequence();
  }

  // When nothing comes, the look at the keyboard may rest until a time
  // limit or the status bar next needs the door.
  ReleaseUntilNextTimeCheck();
  // A local key wins: a caller's character read above is dropped, and with
  // it the cursor key its sequence made, so that the call reports one key.
  if (pc::KeyPressed()) {
    ClearCursorFlags();
    key = pc::ReadKey();
    Door.LastKeyLocal = true;
    key = SysopKey(key);
  }

  // Sysop keys come back as 0 and so do not count as activity.
  if (key != 0) Door.LastKeyTicks = pc::BiosTicks();

  CheckTimeLimits();
  return key;
}
