// The program's DOS heap: VANTOREL_HEAP bytes of host memory handed out first
// fit in 8-byte units (the heap's granularity), so the free total is the
// heap size minus what is allocated, rounded up per block.
#include "platform/pc/heap.h"

#include <cstdlib>
#include <memory>
#include <vector>
#include "platform/pc/device_state.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define HEAP_POISON(p, n) ASAN_POISON_MEMORY_REGION(p, n)
#define HEAP_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION(p, n)
#else
#define HEAP_POISON(p, n) ((void)(p), (void)(n))
#define HEAP_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace pc {
namespace {

constexpr size_t kGranule = 8;

struct FreeBlock {
  size_t offset, size;
};

struct HeapState {
  std::unique_ptr<std::max_align_t[]> memory;
  size_t size = 0;
  std::vector<FreeBlock> free;  // ordered by offset, never adjacent
};

HeapState& H() {
  static HeapState h;
  return h;
}

size_t Rounded(size_t size) { return (size + kGranule - 1) / kGranule * kGranule; }
uint8_t* Base() { return reinterpret_cast<uint8_t*>(H().memory.get()); }

}  // namespace

void HeapReset(size_t bytes) {
  HeapState& h = H();
  h.size = bytes / kGranule * kGranule;
  const size_t units = (h.size + sizeof(std::max_align_t) - 1) / sizeof(std::max_align_t);
  h.memory = std::make_unique<std::max_align_t[]>(units == 0 ? 1 : units);
  h.free.clear();
  if (h.size > 0) h.free.push_back({0, h.size});
  // Free heap memory is off limits, so a block overrun shows in a sanitizer build.
  HEAP_POISON(Base(), h.size);
}

void* HeapAlloc(size_t size) {
  HeapState& h = H();
  if (size == 0) return nullptr;
  const size_t need = Rounded(size);
  for (size_t i = 0; i < h.free.size(); ++i) {
    FreeBlock& b = h.free[i];
    if (b.size < need) continue;
    const size_t offset = b.offset;
    b.offset += need;
    b.size -= need;
    if (b.size == 0) h.free.erase(h.free.begin() + static_cast<std::ptrdiff_t>(i));
    HEAP_UNPOISON(Base() + offset, size);
    return Base() + offset;
  }
  return nullptr;
}

void HeapFree(void* block, size_t size) {
  HeapState& h = H();
  if (block == nullptr || size == 0) return;
  const uint8_t* p = static_cast<uint8_t*>(block);
  if (p < Base() || p >= Base() + h.size) return;  // not a block of this heap
  const size_t offset = static_cast<size_t>(p - Base());
  const size_t len = Rounded(size);
  if (offset % kGranule != 0 || offset + len > h.size) return;
  size_t i = 0;
  while (i < h.free.size() && h.free[i].offset < offset) ++i;
  // A block that overlaps a free one was not allocated as given: leave it.
  if (i > 0 && h.free[i - 1].offset + h.free[i - 1].size > offset) return;
  if (i < h.free.size() && offset + len > h.free[i].offset) return;
  HEAP_POISON(Base() + offset, len);
  h.free.insert(h.free.begin() + static_cast<std::ptrdiff_t>(i), {offset, len});
  if (i + 1 < h.free.size() && h.free[i].offset + h.free[i].size == h.free[i + 1].offset) {
    h.free[i].size += h.free[i + 1].size;
    h.free.erase(h.free.begin() + static_cast<std::ptrdiff_t>(i + 1));
  }
  if (i > 0 && h.free[i - 1].offset + h.free[i - 1].size == h.free[i].offset) {
    h.free[i - 1].size += h.free[i].size;
    h.free.erase(h.free.begin() + static_cast<std::ptrdiff_t>(i));
  }
}

uint32_t HeapFreeTotal() {
  size_t total = 0;
  for (const FreeBlock& b : H().free) total += b.size;
  return static_cast<uint32_t>(total);
}

}  // namespace pc
