// SCAFFOLD: placeholder until the real implementation lands; every entry aborts.
#include <cstdlib>
#include "doorkit/console/ansi_interpreter.h"
void AnsiFeed(uint8_t) { std::abort(); }
