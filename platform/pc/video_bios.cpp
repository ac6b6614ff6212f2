// SCAFFOLD: placeholder until the real implementation lands; every entry aborts.
#include <cstdlib>
#include "platform/pc/video_bios.h"
namespace pc {
void Int10(Registers&) { std::abort(); }
void PokeVideo(uint16_t, uint16_t, uint8_t) { std::abort(); }
uint8_t PeekVideo(uint16_t, uint16_t) { std::abort(); }
void PokeVideoWord(uint16_t, uint16_t, uint16_t) { std::abort(); }
uint8_t PortIn(uint16_t) { std::abort(); }
void PortOut(uint16_t, uint8_t) { std::abort(); }
ScreenState Screen() { std::abort(); }
Adapter VideoAdapter() { std::abort(); }
}
