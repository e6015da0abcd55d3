#pragma once
// The program's heap in conventional memory: blocks of whole paragraphs between two segments,
// handed out first fit. Like DOS memory allocation, a request that does not fit fails and the
// caller can ask for the largest free block first.

#include <cstdint>
#include <map>

#include "pc/memory.h"

namespace tarvance {

class Heap {
 public:
  /// A heap over the paragraphs from segment `first` up to (not including) `end`.
  Heap(uint16_t first = kFirstSegment, uint16_t end = kEndSegment);

  /// A block of at least `bytes` bytes: its linear address, or 0 when no free block is large
  /// enough (nothing is allocated then).
  uint32_t allocate(uint32_t bytes);
  /// Gives back a block that allocate returned; 0 is ignored.
  void free(uint32_t address);
  /// Bytes of the largest free block.
  uint32_t largest_free() const;

  /// Where the program's heap lies: above the program, below a multitasker's memory at the top
  /// of the first 640 KB.
  static constexpr uint16_t kFirstSegment = 0x1000;
  static constexpr uint16_t kEndSegment = 0x8000;

 private:
  std::map<uint32_t, uint32_t> free_;  // first paragraph -> paragraphs
  std::map<uint32_t, uint32_t> used_;
};

}  // namespace tarvance
