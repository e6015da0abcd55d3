#pragma once
// The PC's first megabyte: the BIOS data area, video memory and the BIOS ROM bytes that the
// program reads, addressed as segment:offset.

#include <cstdint>
#include <cstring>
#include <vector>

namespace tarvance {

class Memory {
 public:
  Memory() : bytes_(kSize, 0) {}

  static constexpr uint32_t linear(uint16_t segment, uint16_t offset) {
    return (static_cast<uint32_t>(segment) << 4) + offset;
  }
  uint8_t read8(uint32_t address) const { return bytes_[address % kSize]; }
  void write8(uint32_t address, uint8_t value) { bytes_[address % kSize] = value; }
  uint16_t read16(uint32_t address) const {
    return static_cast<uint16_t>(read8(address) | (read8(address + 1) << 8));
  }
  void write16(uint32_t address, uint16_t value) {
    write8(address, static_cast<uint8_t>(value));
    write8(address + 1, static_cast<uint8_t>(value >> 8));
  }
  void write32(uint32_t address, uint32_t value) {
    write16(address, static_cast<uint16_t>(value));
    write16(address + 2, static_cast<uint16_t>(value >> 16));
  }
  uint8_t* at(uint32_t address) { return bytes_.data() + address % kSize; }
  const uint8_t* at(uint32_t address) const { return bytes_.data() + address % kSize; }

  /// Bytes of the BIOS data area at 0040:offset.
  static constexpr uint32_t bios(uint16_t offset) { return linear(0x40, offset); }

 private:
  static constexpr uint32_t kSize = 0x100000 + 0x10000;  // with the wrap-around above 1 MB
  std::vector<uint8_t> bytes_;
};

}  // namespace tarvance
