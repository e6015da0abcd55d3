#pragma once
// terminal/ is the sysop's terminal: this front end, which draws the PC's video memory and feeds
// its keyboard, and the screen dump, which writes that memory out as text. It uses pc/ and host/
// (and text/text.h, the system's Text value), nothing of the program's rooms.
//
// The terminal front end: draws the virtual PC's text screen on the sysop's terminal with
// ncursesw and feeds the terminal's keys to the BIOS keyboard with their PC scan codes.

#include <array>
#include <cstdint>
#include <vector>

#include "pc/pc.h"
#include "terminal/key_decoder.h"
#include "terminal/pc_palette.h"

namespace tarvance {

class Terminal {
 public:
  /// Takes over the terminal when standard input and output are both terminals; otherwise
  /// the program runs headless and active() is false. A terminal type that this machine does
  /// not know is reported (Pc::report) and drawn as a plainer one.
  explicit Terminal(Pc& pc);
  ~Terminal();
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  bool active() const { return active_; }
  /// Draws whatever changed since the last drawing.
  void draw();

 private:
  void start_colours();
  int64_t before_sleep();
  void read_keys();
  void resize();
  int colour_pair(int foreground, int background);
  /// The cell as a curses cchar_t (at `out`).
  void make_cell(uint16_t cell, void* out);
  void draw_clipped_mark(int row, int rows, int columns);

  Pc& pc_;
  bool unicode_;  // the terminal's locale is UTF-8
  KeyDecoder keys_;
  bool active_ = false;
  void* screen_ = nullptr;  // the curses SCREEN
  int watch_id_ = -1;
  int64_t last_draw_us_ = 0;
  bool full_redraw_ = true;
  std::vector<uint16_t> shown_;  // the cells on the terminal now
  int shown_cursor_row_ = -1, shown_cursor_column_ = -1;
  int shown_cursor_kind_ = -1;  // curs_set's 0 hidden, 1 underline, 2 block
  bool colour_ = false;         // the PC's colours are drawn as colours
  PcColours colours_;
  // The curses colour pair of each foreground and background, made when first needed; 0: none.
  std::array<std::array<short, 16>, 8> pairs_{};
  int next_pair_ = 1;
};

}  // namespace tarvance
