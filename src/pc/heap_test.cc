/*
 * Checks block addresses and free space on small heaps, where the results follow from counting
 * 16-byte paragraphs.
 */
#include "pc/heap.h"

#include <gtest/gtest.h>

#include <vector>

namespace tarvance {
namespace {

TEST(Heap, HandsOutParagraphsAndRefusesWhatDoesNotFit) {
  Heap heap(0x1000, 0x1010);  // 256 bytes
  EXPECT_EQ(heap.largest_free(), 256u);
  uint32_t a = heap.allocate(17);  // two paragraphs
  EXPECT_EQ(a, 0x10000u);
  uint32_t b = heap.allocate(100);
  EXPECT_EQ(b, 0x10020u);
  // 100 bytes round up to 7 paragraphs, or 112 bytes, just as 17 bytes took 32.
  EXPECT_EQ(heap.largest_free(), 256u - 32 - 112);
  EXPECT_EQ(heap.allocate(200), 0u);
  EXPECT_EQ(heap.largest_free(), 112u);
}

TEST(Heap, FreedBlocksJoinAgainInAnyOrder) {
  // Between them the orders join a block with free space after it, before it and on both sides at
  // once.
  for (std::vector<int> order : {std::vector<int>{0, 1, 2}, {2, 1, 0}, {1, 0, 2}, {0, 2, 1}}) {
    Heap heap(0x1000, 0x1100);
    uint32_t blocks[3] = {heap.allocate(1000), heap.allocate(500), heap.allocate(2000)};
    for (int i : order) heap.free(blocks[i]);
    EXPECT_EQ(heap.largest_free(), 0x1000u);
    EXPECT_EQ(heap.allocate(0x1000), 0x10000u);
  }
}

TEST(Heap, AHoleIsReusedAndUnknownAddressesAreIgnored) {
  Heap heap(0x1000, 0x1100);
  uint32_t a = heap.allocate(64);
  uint32_t b = heap.allocate(64);
  heap.free(a);
  heap.free(a);       // twice: nothing more happens
  heap.free(0x1234);  // never handed out
  heap.free(0);
  // This takes three of the hole's four paragraphs; the one left is too small for the next 64
  // bytes.
  EXPECT_EQ(heap.allocate(48), a);
  EXPECT_NE(heap.allocate(64), b);
}

}  // namespace
}  // namespace tarvance
