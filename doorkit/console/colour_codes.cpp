// SCAFFOLD: placeholder until the real implementation lands; every entry aborts.
#include <cstdlib>
#include "doorkit/console/colour_codes.h"
void WriteCoded(const Text&) { std::abort(); }
void WriteCodedLn(const Text&) { std::abort(); }
void PausePrompt() { std::abort(); }
void HideCursor() { std::abort(); }
void ShowCursor() { std::abort(); }
