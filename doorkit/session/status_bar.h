// The sysop's two-line status bar, written straight into screen memory.
#pragma once
#include <cstdint>
#include "doorkit/console/text.h"

enum class BarMode { BarAll, BarTime, BarClear, BarFlags, BarErase };

void DrawStatusBar(BarMode mode);
void WriteStatusText(uint8_t col, uint8_t row, const Text& text, uint8_t foreground,
                     uint8_t background);
void ToggleStatusBar();
void SetTextWindow();
void AdjustTimeLimit(int16_t seconds);
