// The local direct-video writer.
#pragma once
#include <cstdint>
#include "doorkit/console/text.h"

extern uint16_t VideoSegment;
extern bool SnowCheck;

void VideoInit();
void FastWrite(const Text& text, uint8_t row, uint8_t col, uint8_t attribute);

// The adapter that drives the current video mode, from what the BIOS probes
// answered: the VGA and MCGA probes, and the EGA information call (whether
// it answered at all, and its BH: 0 colour EGA, 1 monochrome EGA).
enum class VideoKind { Vga, Mcga, Ega, Cga, Mono };
VideoKind ActiveVideoKind(uint8_t mode, bool vga_answered, bool mcga_answered, bool ega_answered,
                          uint8_t ega_kind);
