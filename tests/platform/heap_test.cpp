// The DOS heap: first fit, free total, blocks given back and joined.
#include <gtest/gtest.h>

#include <cstring>
#include "platform/pc/heap.h"
#include "tests/support/test_pc.h"

namespace {

using testpc::TestPc;

TEST(Heap, FreeTotalIsTheSizeLessTheBlocks) {
  TestPc pc;
  EXPECT_EQ(pc::HeapFreeTotal(), 300000u);
  void* a = pc::HeapAlloc(1000);
  void* b = pc::HeapAlloc(2148);
  void* c = pc::HeapAlloc(5);  // blocks are counted in 8-byte units
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(pc::HeapFreeTotal(), 300000u - 1000 - 2152 - 8);
  std::memset(b, 0xAA, 2148);  // the block is usable memory
  pc::HeapFree(b, 2148);
  pc::HeapFree(a, 1000);
  pc::HeapFree(c, 5);
  EXPECT_EQ(pc::HeapFreeTotal(), 300000u);
  EXPECT_NE(pc::HeapAlloc(300000), nullptr);  // all joined again into one block
  EXPECT_EQ(pc::HeapFreeTotal(), 0u);
}

TEST(Heap, FirstFitReusesTheFirstHoleThatIsLargeEnough) {
  TestPc pc;
  uint8_t* a = static_cast<uint8_t*>(pc::HeapAlloc(64));
  uint8_t* b = static_cast<uint8_t*>(pc::HeapAlloc(256));
  uint8_t* c = static_cast<uint8_t*>(pc::HeapAlloc(64));
  pc::HeapFree(a, 64);
  pc::HeapFree(b, 256);  // a hole of 320 bytes before c
  EXPECT_EQ(pc::HeapAlloc(300), a);
  EXPECT_EQ(pc::HeapAlloc(16), a + 304);
  EXPECT_GT(static_cast<uint8_t*>(pc::HeapAlloc(64)), c);  // no room left in the hole
}

TEST(Heap, ExhaustionAndTheConfiguredSize) {
  testpc::Options options;
  options.heap_bytes = 4000;
  TestPc pc(options);
  EXPECT_EQ(pc::HeapFreeTotal(), 4000u);
  EXPECT_EQ(pc::HeapAlloc(4001), nullptr);
  void* a = pc::HeapAlloc(2000);
  EXPECT_EQ(pc::HeapAlloc(2001), nullptr);
  EXPECT_NE(pc::HeapAlloc(2000), nullptr);
  EXPECT_EQ(pc::HeapAlloc(1), nullptr);
  pc::HeapFree(a, 2000);
  EXPECT_EQ(pc::HeapFreeTotal(), 2000u);
  TestPc fresh;  // a new start has the whole heap free again
  EXPECT_EQ(pc::HeapFreeTotal(), 300000u);
}

}  // namespace
