// SCAFFOLD: placeholder until the real implementation lands; every entry aborts.
#include <cstdlib>
#include "doorkit/console/direct_video.h"
uint16_t VideoSegment = 0xB800;
bool SnowCheck = false;
void VideoInit() { std::abort(); }
void FastWrite(const Text&, uint8_t, uint8_t, uint8_t) { std::abort(); }
