// SCAFFOLD: placeholder until the real implementation lands; every entry aborts.
#include <cstdlib>
#include "platform/pc/keyboard.h"
namespace pc {
bool KeyPressed() { std::abort(); }
uint8_t ReadKey() { std::abort(); }
bool KeyboardPush(uint16_t) { std::abort(); }
int KeyboardCount() { std::abort(); }
}
