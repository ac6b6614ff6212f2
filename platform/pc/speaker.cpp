// SCAFFOLD: placeholder until the real implementation lands; every entry aborts.
#include <cstdlib>
#include "platform/pc/speaker.h"
namespace pc {
void Sound(uint32_t) { std::abort(); }
void NoSound() { std::abort(); }
}
