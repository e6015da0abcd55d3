#pragma once
// For the display's tests: a virtual PC with a chosen display adapter on simulated time, a
// visit on it, and the cells of the screen it shows.

#include <cstdint>
#include <string>
#include <vector>

#include "display/video_layer.h"
#include "display/window_manager.h"
#include "host/clock.h"
#include "pc/pc.h"
#include "terminal/screen_dump.h"
#include "visit/settings.h"
#include "visit/visit.h"

namespace tarvance::testing {

inline PcConfig machine_config(VideoAdapter adapter) {
  PcConfig config;
  config.catch_signals = false;
  config.video = adapter;
  return config;
}

class DisplayMachine {
 public:
  explicit DisplayMachine(VideoAdapter adapter = VideoAdapter::kVga)
      : pc(clock, machine_config(adapter)), v(pc, Settings{}) {}

  /// Detection, the cursor, and the base window in `colour`, cleared.
  void start(uint16_t colour = 0x07) {
    video_init(v);
    normalise_cursor(v);
    window_init(v, colour, true);
  }

  uint16_t cell(int row, int column) const {
    return pc.memory.read16(pc.video_bios.screen_address() +
                            ((row - 1) * pc.video_bios.columns() + column - 1) * 2);
  }
  uint8_t character(int row, int column) const { return static_cast<uint8_t>(cell(row, column)); }
  uint8_t attribute(int row, int column) const { return cell(row, column) >> 8; }
  std::string row(int r) const { return screen_row_text(pc.memory, pc.video_bios, r); }
  /// Characters from (row, column) on that row, as code page 437 bytes.
  std::string text_at(int row, int column, int length) const {
    std::string out;
    for (int c = column; c < column + length; ++c) out += static_cast<char>(character(row, c));
    return out;
  }
  std::vector<uint16_t> cells() const {
    std::vector<uint16_t> out;
    for (int r = 1; r <= pc.video_bios.rows(); ++r) {
      for (int c = 1; c <= pc.video_bios.columns(); ++c) out.push_back(cell(r, c));
    }
    return out;
  }
  /// Every cell of the screen different, so that a misplaced copy shows.
  void fill_pattern() {
    for (int r = 1; r <= pc.video_bios.rows(); ++r) {
      for (int c = 1; c <= pc.video_bios.columns(); ++c) {
        write_at(v, r, c, static_cast<uint16_t>((r * 7 + c) & 0x7F),
                 Text::of_char(static_cast<uint8_t>('0' + (r * 3 + c) % 75)));
      }
    }
  }

  SimClock clock;
  Pc pc;
  Visit v;
};

}  // namespace tarvance::testing
