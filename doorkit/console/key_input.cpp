// SCAFFOLD: placeholder until the real implementation lands; every entry aborts.
#include <cstdlib>
#include "doorkit/console/key_input.h"
uint8_t GetKey() { std::abort(); }
