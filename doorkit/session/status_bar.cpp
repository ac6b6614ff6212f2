// SCAFFOLD: placeholder until the real implementation lands; every entry aborts.
#include <cstdlib>
#include "doorkit/session/status_bar.h"
void DrawStatusBar(BarMode) { std::abort(); }
void WriteStatusText(uint8_t, uint8_t, const Text&, uint8_t, uint8_t) { std::abort(); }
void ToggleStatusBar() { std::abort(); }
void SetTextWindow() { std::abort(); }
void AdjustTimeLimit(int16_t) { std::abort(); }
