#pragma once
// The virtual video BIOS: the text mode, its data-area bytes, the cursor services, and where the
// screen lives in memory. The terminal front end draws what this BIOS describes.

#include <cstdint>

#include "platform/memory.h"

namespace tarvance {

/// Processor registers for a BIOS service call.
struct Regs {
  uint16_t ax = 0, bx = 0, cx = 0, dx = 0, si = 0, di = 0, es = 0;
  bool carry = false;
  uint8_t ah() const { return ax >> 8; }
  uint8_t al() const { return ax & 0xFF; }
  uint8_t bh() const { return bx >> 8; }
  uint8_t bl() const { return bx & 0xFF; }
  uint8_t ch() const { return cx >> 8; }
  uint8_t cl() const { return cx & 0xFF; }
  uint8_t dh() const { return dx >> 8; }
  uint8_t dl() const { return dx & 0xFF; }
  void set_ah(uint8_t v) { ax = static_cast<uint16_t>((ax & 0x00FF) | v << 8); }
  void set_al(uint8_t v) { ax = static_cast<uint16_t>((ax & 0xFF00) | v); }
  void set_bh(uint8_t v) { bx = static_cast<uint16_t>((bx & 0x00FF) | v << 8); }
  void set_bl(uint8_t v) { bx = static_cast<uint16_t>((bx & 0xFF00) | v); }
  void set_ch(uint8_t v) { cx = static_cast<uint16_t>((cx & 0x00FF) | v << 8); }
  void set_cl(uint8_t v) { cx = static_cast<uint16_t>((cx & 0xFF00) | v); }
  void set_dh(uint8_t v) { dx = static_cast<uint16_t>((dx & 0x00FF) | v << 8); }
  void set_dl(uint8_t v) { dx = static_cast<uint16_t>((dx & 0xFF00) | v); }
};

/// BIOS data-area addresses of the video state.
namespace bda {
inline constexpr uint32_t kMode = Memory::bios(0x49);
inline constexpr uint32_t kColumns = Memory::bios(0x4A);
inline constexpr uint32_t kPageLength = Memory::bios(0x4C);
inline constexpr uint32_t kPageOffset = Memory::bios(0x4E);
inline constexpr uint32_t kCursorPositions = Memory::bios(0x50);
inline constexpr uint32_t kCursorShape = Memory::bios(0x60);
inline constexpr uint32_t kActivePage = Memory::bios(0x62);
inline constexpr uint32_t kCrtPort = Memory::bios(0x63);
inline constexpr uint32_t kRowsMinusOne = Memory::bios(0x84);
inline constexpr uint32_t kCharHeight = Memory::bios(0x85);
inline constexpr uint32_t kEgaInfo = Memory::bios(0x87);
}  // namespace bda

inline constexpr uint32_t kModelByte = Memory::linear(0xF000, 0xFFFE);

/// The cursor shape bit that hides the cursor.
inline constexpr uint16_t kCursorHidden = 0x2000;

class VideoBios {
 public:
  explicit VideoBios(Memory& memory);

  /// Interrupt 10h.
  void int10(Regs& regs);

  // What the front end draws.
  int rows() const;
  int columns() const;
  /// Linear address of the cell buffer being shown.
  uint32_t screen_address() const;
  int cursor_row() const;     // from 1
  int cursor_column() const;  // from 1
  uint16_t cursor_shape() const;
  bool cursor_visible() const;

 private:
  Memory& memory_;
  uint16_t segment_ = 0xB800;
};

}  // namespace tarvance
