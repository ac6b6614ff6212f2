// The BIOS keyboard buffer (15 keys) and its two services.
#pragma once
#include <cstdint>

namespace pc {

// Is a key waiting? A poll that finds nothing lets time pass (at most one
// tick) when the program does nothing else between polls.
bool KeyPressed();
// Whether the program's last KeyPressed found a key: the host's page report
// tells a paging loop that a key stopped from one that ran out.
bool LastKeyCheckFoundKey();
// Read a key, waiting for one. An extended key reads as 0, and the next call
// gives its scan code.
uint8_t ReadKey();

// For the PC's own devices: put a key into the buffer (false when full).
constexpr int kKeyboardSlots = 15;
bool KeyboardPush(uint16_t key);
int KeyboardCount();

}  // namespace pc
