// Implementation details: "nearest" is the smallest squared distance in RGB with each channel
// weighted by the eye's sensitivity to it (the "redmean" approximation), which for the PC's
// colours picks the same entries as a distance in CIELAB. The 256-colour palette is only
// searched from entry 16: entries 0 to 15 are the terminal's theme, whose RGB nobody knows.
// Where the terminal lets its palette be set, the entries set are the nearest ones, so a
// terminal that ignores the request, or resets its palette when the door ends, still shows
// the nearest colours.

#include "terminal/pc_palette.h"

#include <algorithm>

namespace tarvance {

namespace {

// PC colour n is ANSI colour kPcToAnsi[n]: the PC counts blue, green, red; ANSI red, green,
// blue.
constexpr int kPcToAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
constexpr int kCubeLevels[6] = {0, 95, 135, 175, 215, 255};

int red(uint32_t rgb) { return static_cast<int>(rgb >> 16 & 0xFF); }
int green(uint32_t rgb) { return static_cast<int>(rgb >> 8 & 0xFF); }
int blue(uint32_t rgb) { return static_cast<int>(rgb & 0xFF); }

long distance(uint32_t a, uint32_t b) {
  long mean_red = (red(a) + red(b)) / 2;
  long dr = red(a) - red(b), dg = green(a) - green(b), db = blue(a) - blue(b);
  return (512 + mean_red) * dr * dr + 1024 * dg * dg + (767 - mean_red) * db * db;
}

}  // namespace

uint32_t palette256_rgb(int colour) {
  if (colour >= 232) {
    uint32_t grey = static_cast<uint32_t>(8 + 10 * (colour - 232));
    return grey << 16 | grey << 8 | grey;
  }
  int cube = colour - 16;
  return static_cast<uint32_t>(kCubeLevels[cube / 36] << 16 | kCubeLevels[cube / 6 % 6] << 8 |
                               kCubeLevels[cube % 6]);
}

int nearest_palette256(uint32_t rgb) {
  int best = 16;
  for (int colour = 17; colour < 256; ++colour) {
    if (distance(rgb, palette256_rgb(colour)) < distance(rgb, palette256_rgb(best))) {
      best = colour;
    }
  }
  return best;
}

PcColours choose_pc_colours(const TerminalColours& terminal) {
  PcColours chosen;
  if (terminal.direct && terminal.colours >= 0x1000000) {
    chosen.way = PcColours::Way::kDirect;
    // Such terminals keep colour numbers 0 to 7 for their ANSI colours: black is #000008.
    for (int n = 0; n < 16; ++n) chosen.colour[n] = std::max(static_cast<int>(kPcColourRgb[n]), 8);
  } else if (terminal.colours >= 256) {
    chosen.way = terminal.can_change ? PcColours::Way::kSetPalette : PcColours::Way::kNearest;
    for (int n = 0; n < 16; ++n) chosen.colour[n] = nearest_palette256(kPcColourRgb[n]);
  } else {
    chosen.way = terminal.colours >= 16 ? PcColours::Way::kAnsi : PcColours::Way::kAnsiBold;
    for (int n = 0; n < 16; ++n) {
      bool bright = n >= 8 && chosen.way == PcColours::Way::kAnsi;
      chosen.colour[n] = kPcToAnsi[n & 7] + (bright ? 8 : 0);
    }
  }
  return chosen;
}

}  // namespace tarvance
