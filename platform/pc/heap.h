// The program's DOS heap (VANTOREL_HEAP bytes).
#pragma once
#include <cstddef>
#include <cstdint>

namespace pc {

// nullptr when no free block is large enough.
void* HeapAlloc(size_t size);
void HeapFree(void* block, size_t size);
uint32_t HeapFreeTotal();  // all free blocks together

}  // namespace pc
