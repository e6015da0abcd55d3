#pragma once
// terminal/ is the sysop's terminal: this front end, which draws the PC's video memory and feeds
// its keyboard, and the screen dump, which writes that memory out as text. It uses pc/ and host/
// (and text/text.h, the system's Text value), nothing of the program's rooms.
//
// The terminal front end: draws the virtual PC's text screen on the sysop's terminal with
// ncursesw and feeds the terminal's keys to the BIOS keyboard with their PC scan codes.

#include <cstdint>
#include <vector>

#include "pc/pc.h"

namespace tarvance {

class Terminal {
 public:
  /// Takes over the terminal when standard input and output are both terminals; otherwise
  /// the program runs headless and active() is false.
  explicit Terminal(Pc& pc);
  ~Terminal();
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  bool active() const { return active_; }
  /// Draws whatever changed since the last drawing.
  void draw();

 private:
  int64_t before_sleep();
  void read_keys();
  void resize();
  short colour_pair(uint8_t attribute);
  /// The cell as a curses cchar_t (at `out`).
  void make_cell(uint16_t cell, void* out);

  Pc& pc_;
  bool active_ = false;
  void* screen_ = nullptr;  // the curses SCREEN
  int watch_id_ = -1;
  int64_t last_draw_us_ = 0;
  bool full_redraw_ = true;
  std::vector<uint16_t> shown_;  // the cells on the terminal now
  int shown_cursor_row_ = -1, shown_cursor_column_ = -1;
  int shown_cursor_kind_ = -1;  // curs_set's 0 hidden, 1 underline, 2 block
  bool unicode_ = false;        // the terminal's locale is UTF-8
  bool bright_pairs_ = false;   // 16 foreground colours available as pairs
};

}  // namespace tarvance
