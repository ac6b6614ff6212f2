// SCAFFOLD: placeholder until the real implementation lands; every entry aborts.
#include <cstdlib>
#include "doorkit/console/sysop_chat.h"
void SysopChat() { std::abort(); }
