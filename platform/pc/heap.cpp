// SCAFFOLD: placeholder until the real implementation lands; every entry aborts.
#include <cstdlib>
#include "platform/pc/heap.h"
namespace pc {
void* HeapAlloc(size_t) { std::abort(); }
void HeapFree(void*, size_t) { std::abort(); }
uint32_t HeapFreeTotal() { std::abort(); }
}
