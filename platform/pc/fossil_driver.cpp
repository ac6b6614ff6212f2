// SCAFFOLD: placeholder until the real implementation lands; every entry aborts.
#include <cstdlib>
#include "platform/pc/fossil_driver.h"
namespace pc {
void Int14(Registers&) { std::abort(); }
}
