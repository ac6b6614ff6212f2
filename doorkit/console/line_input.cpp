// SCAFFOLD: placeholder until the real implementation lands; every entry aborts.
#include <cstdlib>
#include "doorkit/console/line_input.h"
Text EditKey(const Text&, uint8_t, uint8_t) { std::abort(); }
Text ReadLine(uint8_t) { std::abort(); }
bool WrapWord(Text&) { std::abort(); }
