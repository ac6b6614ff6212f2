// SCAFFOLD: placeholder until the real implementation lands; every entry aborts.
#include <cstdlib>
#include "doorkit/console/text_helpers.h"
Text PadLeft(const Text&, int8_t) { std::abort(); }
Text PadRight(const Text&, int8_t) { std::abort(); }
Text UpperCase(const Text&) { std::abort(); }
bool FileExists(const Text&) { std::abort(); }
Text IntToText(int32_t) { std::abort(); }
int32_t TextToInt(const Text&) { std::abort(); }
void Toggle(uint8_t&) { std::abort(); }
Text JoinPath(const Text&, const Text&) { std::abort(); }
