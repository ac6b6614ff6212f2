// SCAFFOLD: placeholder until the real implementation lands; every entry aborts.
#include <cstdlib>
#include "platform/host/boot.h"
namespace host {
void Boot(int, char**) { std::abort(); }
}
