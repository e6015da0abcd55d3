#pragma once
// The DOS text console that the local half of the dialogue is written through: a window on the
// screen, a text attribute, a cursor, clearing, and writing with CR, LF, BS and BEL taking
// effect and the text scrolling inside the window.

#include <cstdint>
#include <functional>

#include "pc/memory.h"
#include "pc/video_bios.h"
#include "text/text.h"

namespace tarvance {

class TextConsole {
 public:
  TextConsole(Memory& memory, VideoBios& bios);

  /// Confines output to the screen rectangle (from 1, inclusive).
  void set_window(int left, int top, int right, int bottom);
  int window_left() const { return left_; }
  int window_top() const { return top_; }
  int window_right() const { return right_; }
  int window_bottom() const { return bottom_; }

  uint8_t attribute() const { return attribute_; }
  void set_attribute(uint8_t attribute) { attribute_ = attribute; }
  /// Changes the foreground colour (0 to 15), keeping the background and blink bits.
  void set_text_colour(uint8_t colour) {
    attribute_ = static_cast<uint8_t>((attribute_ & 0xF0) | (colour & 0x0F));
  }

  /// Cursor position relative to the window, from 1; a position outside it is ignored.
  void go_to(int column, int row);
  int where_column() const;
  int where_row() const;

  void clear_window();
  void write(const Text& text);
  void write(uint8_t ch);
  /// Writes every character as its glyph: CR, LF, BS and BEL show as the symbols code page 437
  /// has for them instead of acting, as for text from outside the program.
  void write_glyphs(const Text& text);

  /// Whether writes wait for the display's retrace (CGA) and whether they go to video memory
  /// directly or through the BIOS (under a multitasker); set by the window manager.
  bool check_snow = false;
  bool direct_video = true;
  /// Sounds the local speaker (BEL); the front end connects it.
  std::function<void()> on_bell;

 private:
  void write_character(uint8_t ch, bool controls_act);
  void put_cell(int row, int column, uint8_t ch);
  void scroll_up();
  void bios_scroll(int lines);
  void cursor(int* row, int* column) const;
  void set_cursor(int row, int column);

  Memory& memory_;
  VideoBios& bios_;
  int left_ = 1, top_ = 1, right_ = 80, bottom_ = 25;
  uint8_t attribute_ = 0x07;
};

}  // namespace tarvance
