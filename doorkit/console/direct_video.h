// The local direct-video writer.
#pragma once
#include <cstdint>
#include "doorkit/console/text.h"

extern uint16_t VideoSegment;
extern bool SnowCheck;

void VideoInit();
void FastWrite(const Text& text, uint8_t row, uint8_t col, uint8_t attribute);
