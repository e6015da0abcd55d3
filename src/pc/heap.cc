// Implementation details: free and used blocks are kept by their first paragraph; freeing a
// block joins it with free neighbours on both sides, so the free list never holds two adjacent
// blocks and the largest free block is what a request can really get.

#include "pc/heap.h"

#include <algorithm>
#include <iterator>

namespace tarvance {

Heap::Heap(uint16_t first, uint16_t end) {
  if (end > first) free_[first] = end - first;
}

uint32_t Heap::allocate(uint32_t bytes) {
  uint32_t paragraphs = bytes == 0 ? 1 : (bytes + 15) / 16;
  for (auto it = free_.begin(); it != free_.end(); ++it) {
    if (it->second < paragraphs) continue;
    uint32_t first = it->first;
    uint32_t left = it->second - paragraphs;
    free_.erase(it);
    if (left > 0) free_[first + paragraphs] = left;
    used_[first] = paragraphs;
    return first * 16;
  }
  return 0;
}

void Heap::free(uint32_t address) {
  auto it = used_.find(address / 16);
  if (address == 0 || it == used_.end()) return;
  uint32_t first = it->first, paragraphs = it->second;
  used_.erase(it);
  auto next = free_.find(first + paragraphs);
  if (next != free_.end()) {
    paragraphs += next->second;
    free_.erase(next);
  }
  auto after = free_.lower_bound(first);
  if (after != free_.begin()) {
    auto before = std::prev(after);
    if (before->first + before->second == first) {
      before->second += paragraphs;
      return;
    }
  }
  free_[first] = paragraphs;
}

uint32_t Heap::largest_free() const {
  uint32_t largest = 0;
  for (const auto& [first, paragraphs] : free_) largest = std::max(largest, paragraphs);
  return largest * 16;
}

}  // namespace tarvance
