// SCAFFOLD: placeholder until the real implementation lands; every entry aborts.
#include <cstdlib>
#include "doorkit/console/sysop_keys.h"
uint8_t SysopKey(uint8_t) { std::abort(); }
void ToggleCapture() { std::abort(); }
void OpenCaptureFile() { std::abort(); }
