// Implementation details: the BIOS keeps its video state in the data area, as a PC's BIOS does,
// so that the program can read the bytes there directly and the front end sees the same state.
// The default is a VGA in mode 3 (80 x 25 colour text).

#include "platform/video_bios.h"

namespace tarvance {

VideoBios::VideoBios(Memory& memory) : memory_(memory) {
  memory_.write8(bda::kMode, 3);
  memory_.write16(bda::kColumns, 80);
  memory_.write16(bda::kPageLength, 4096);
  memory_.write16(bda::kPageOffset, 0);
  memory_.write16(bda::kCursorShape, 0x0607);
  memory_.write8(bda::kActivePage, 0);
  memory_.write16(bda::kCrtPort, 0x3D4);
  memory_.write8(bda::kRowsMinusOne, 24);
  memory_.write16(bda::kCharHeight, 16);
  memory_.write8(bda::kEgaInfo, 0x60);
  memory_.write8(kModelByte, 0xFC);
  for (uint32_t i = 0; i < 80 * 25; ++i) {
    memory_.write16(screen_address() + 2 * i, 0x0720);
  }
}

void VideoBios::int10(Regs& r) {
  uint8_t page = memory_.read8(bda::kActivePage);
  switch (r.ah()) {
    case 0x01:  // set cursor shape
      memory_.write16(bda::kCursorShape, r.cx);
      break;
    case 0x02:  // set cursor position
      memory_.write8(bda::kCursorPositions + 2 * (r.bh() & 7), r.dl());
      memory_.write8(bda::kCursorPositions + 2 * (r.bh() & 7) + 1, r.dh());
      break;
    case 0x03:  // read cursor position and shape
      r.set_dl(memory_.read8(bda::kCursorPositions + 2 * (r.bh() & 7)));
      r.set_dh(memory_.read8(bda::kCursorPositions + 2 * (r.bh() & 7) + 1));
      r.cx = memory_.read16(bda::kCursorShape);
      break;
    case 0x0F:  // current video state
      r.set_al(memory_.read8(bda::kMode));
      r.set_ah(static_cast<uint8_t>(memory_.read16(bda::kColumns)));
      r.set_bh(page);
      break;
    default:
      break;
  }
}

int VideoBios::rows() const { return memory_.read8(bda::kRowsMinusOne) + 1; }
int VideoBios::columns() const { return memory_.read16(bda::kColumns); }

uint32_t VideoBios::screen_address() const {
  return Memory::linear(segment_, 0) + memory_.read16(bda::kPageOffset);
}

int VideoBios::cursor_row() const {
  uint8_t page = memory_.read8(bda::kActivePage);
  return memory_.read8(bda::kCursorPositions + 2 * page + 1) + 1;
}

int VideoBios::cursor_column() const {
  uint8_t page = memory_.read8(bda::kActivePage);
  return memory_.read8(bda::kCursorPositions + 2 * page) + 1;
}

uint16_t VideoBios::cursor_shape() const { return memory_.read16(bda::kCursorShape); }

bool VideoBios::cursor_visible() const {
  uint16_t shape = cursor_shape();
  return (shape & kCursorHidden) == 0 && (shape >> 8 & 0x1F) <= (shape & 0x1F);
}

}  // namespace tarvance
