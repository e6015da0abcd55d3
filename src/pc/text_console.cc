// Implementation details: the cursor lives in the BIOS data area (set through video service
// 02h), as with a DOS console, so that the window manager and the front end see the same cursor.
// Cells are stored in the buffer that the video BIOS shows; with direct_video off (under a
// multitasker) they go through the BIOS services instead (09h to write, 06h to scroll and
// clear), and with check_snow on every direct store waits for a horizontal retrace.

#include "pc/text_console.h"

#include <algorithm>

namespace tarvance {

TextConsole::TextConsole(Memory& memory, VideoBios& bios) : memory_(memory), bios_(bios) {
  right_ = bios_.columns();
  bottom_ = bios_.rows();
}

void TextConsole::set_window(int left, int top, int right, int bottom) {
  left_ = std::clamp(left, 1, bios_.columns());
  top_ = std::clamp(top, 1, bios_.rows());
  right_ = std::clamp(right, left_, bios_.columns());
  bottom_ = std::clamp(bottom, top_, bios_.rows());
}

void TextConsole::cursor(int* row, int* column) const {
  *row = bios_.cursor_row();
  *column = bios_.cursor_column();
}

void TextConsole::set_cursor(int row, int column) {
  Regs r;
  r.set_ah(0x02);
  r.set_bh(memory_.read8(bda::kActivePage));
  r.set_dh(static_cast<uint8_t>(row - 1));
  r.set_dl(static_cast<uint8_t>(column - 1));
  bios_.int10(r);
}

void TextConsole::go_to(int column, int row) {
  int c = left_ + column - 1;
  int r = top_ + row - 1;
  if (column < 1 || row < 1 || c > right_ || r > bottom_) return;
  set_cursor(r, c);
}

int TextConsole::where_column() const { return bios_.cursor_column() - left_ + 1; }
int TextConsole::where_row() const { return bios_.cursor_row() - top_ + 1; }

void TextConsole::put_cell(int row, int column, uint8_t ch) {
  if (!direct_video) {
    set_cursor(row, column);
    Regs r;
    r.set_ah(0x09);
    r.set_al(ch);
    r.set_bh(memory_.read8(bda::kActivePage));
    r.set_bl(attribute_);
    r.cx = 1;
    bios_.int10(r);
    return;
  }
  if (check_snow) bios_.wait_horizontal_retrace();
  uint32_t cell = bios_.screen_address() + ((row - 1) * bios_.columns() + (column - 1)) * 2;
  memory_.write8(cell, ch);
  memory_.write8(cell + 1, attribute_);
}

void TextConsole::bios_scroll(int lines) {
  Regs r;
  r.set_ah(0x06);
  r.set_al(static_cast<uint8_t>(lines));
  r.set_bh(attribute_);
  r.set_ch(static_cast<uint8_t>(top_ - 1));
  r.set_cl(static_cast<uint8_t>(left_ - 1));
  r.set_dh(static_cast<uint8_t>(bottom_ - 1));
  r.set_dl(static_cast<uint8_t>(right_ - 1));
  bios_.int10(r);
}

void TextConsole::clear_window() {
  if (!direct_video) {
    bios_scroll(0);
    set_cursor(top_, left_);
    return;
  }
  for (int r = top_; r <= bottom_; ++r) {
    for (int c = left_; c <= right_; ++c) put_cell(r, c, ' ');
  }
  set_cursor(top_, left_);
}

void TextConsole::scroll_up() {
  if (!direct_video) {
    bios_scroll(1);
    return;
  }
  int columns = bios_.columns();
  uint32_t base = bios_.screen_address();
  int width = (right_ - left_ + 1) * 2;
  for (int r = top_; r < bottom_; ++r) {
    uint8_t* to = memory_.at(base + ((r - 1) * columns + left_ - 1) * 2);
    const uint8_t* from = memory_.at(base + (r * columns + left_ - 1) * 2);
    std::copy_n(from, width, to);
  }
  for (int c = left_; c <= right_; ++c) put_cell(bottom_, c, ' ');
}

void TextConsole::write(uint8_t ch) { write_character(ch, true); }

void TextConsole::write_character(uint8_t ch, bool controls_act) {
  int row, column;
  cursor(&row, &column);
  // A cursor left outside the window (by a direct cursor move) is brought back into it.
  row = std::clamp(row, top_, bottom_);
  column = std::clamp(column, left_, right_);
  switch (controls_act ? ch : -1) {
    case 7:
      if (on_bell) on_bell();
      return;
    case 8:
      if (column > left_) --column;
      break;
    case 10: ++row; break;
    case 13: column = left_; break;
    default:
      put_cell(row, column, ch);
      ++column;
      break;
  }
  if (row > bottom_) {
    scroll_up();
    row = bottom_;
  }
  // Writing the last column of a row moves the cursor to the next row at once, scrolling when
  // that was the bottom row, as a DOS console does.
  if (column > right_) {
    column = left_;
    ++row;
    if (row > bottom_) {
      scroll_up();
      row = bottom_;
    }
  }
  set_cursor(row, column);
}

void TextConsole::write(const Text& text) {
  for (int i = 1; i <= text.length(); ++i) write(text.at(i));
}

void TextConsole::write_glyphs(const Text& text) {
  for (int i = 1; i <= text.length(); ++i) write_character(text.at(i), false);
}

}  // namespace tarvance
