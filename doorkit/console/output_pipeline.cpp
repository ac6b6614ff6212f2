// SCAFFOLD: placeholder until the real implementation lands; every entry aborts.
#include <cstdlib>
#include "doorkit/console/output_pipeline.h"
void SendText(const Text&) { std::abort(); }
void WriteAnsi(const Text&) { std::abort(); }
void WriteAnsiLn(const Text&) { std::abort(); }
void WriteRaw(const Text&) { std::abort(); }
void EraseChars(uint8_t) { std::abort(); }
void PlaceCursor(uint8_t, uint8_t) { std::abort(); }
