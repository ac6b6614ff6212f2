// The BIOS keyboard buffer: 15 keys, each a character and its scan code.
#include "platform/pc/keyboard.h"

#include "platform/pc/device_state.h"
#include "platform/pc/machine.h"

namespace pc {
namespace {

// Keys wait in a ring, oldest at head, which KeyboardPush fills and ReadKey empties. An extended
// key leaves the ring at its first read, and its scan code is held apart for the next one.
struct KeyboardState {
  uint16_t keys[kKeyboardSlots] = {};
  int head = 0, count = 0;
  // The scan code of an extended key whose 0 has been read.
  bool scan_pending = false;
  uint8_t scan = 0;
  bool last_check_found = false;
};

KeyboardState& K() {
  static KeyboardState k;
  return k;
}

// Needs count above 0, which ReadKey's wait loop ensures.
uint16_t Pop() {
  KeyboardState& k = K();
  const uint16_t key = k.keys[k.head];
  k.head = (k.head + 1) % kKeyboardSlots;
  --k.count;
  return key;
}

}  // namespace

void KeyboardReset() { K() = KeyboardState{}; }

bool KeyboardPush(uint16_t key) {
  KeyboardState& k = K();
  if (k.count == kKeyboardSlots) return false;
  // The first free slot wraps round: head 13 and count 4 give 17 % 15 = 2.
  k.keys[(k.head + k.count) % kKeyboardSlots] = key;
  ++k.count;
  return true;
}

int KeyboardCount() { return K().count; }

namespace {

bool KeyWaiting() {
  if (K().scan_pending) return true;
  Pump();
  if (K().count > 0) return true;
  IdlePoll();
  // Counted again because IdlePoll pumps after its rest and may have brought a key in.
  return K().count > 0;
}

}  // namespace

bool KeyPressed() {
  const bool found = KeyWaiting();
  K().last_check_found = found;
  return found;
}

bool LastKeyCheckFoundKey() { return K().last_check_found; }

uint8_t ReadKey() {
  KeyboardState& k = K();
  if (k.scan_pending) {
    k.scan_pending = false;
    NoteInputTaken();
    return k.scan;
  }
  Pump();
  while (k.count == 0) IdlePoll();
  const uint16_t key = Pop();
  NoteInputTaken();
  const uint8_t ch = static_cast<uint8_t>(key & 0xFF);
  // Key 4800h gives 0 now and 48h on the next call.
  if (ch == 0) {
    k.scan_pending = true;
    k.scan = static_cast<uint8_t>(key >> 8);
  }
  return ch;
}

}  // namespace pc
