// Implementation details: "nearest" is the smallest squared distance in RGB with each channel
// weighted by the eye's sensitivity to it (the "redmean" approximation), among the entries
// whose luminance is close to the PC colour's: within 10% in the terms of a contrast ratio
// ((L + 0.05) over the PC's L + 0.05). Contrast between two colours is a matter of their
// luminance alone, so every pair of colours then reads about as well as on a PC; the plain
// nearest entry to the PC's brown is a lighter brown, on which its bright yellow (the caller's
// name) would lose a tenth of its contrast. The 256-colour palette is only searched from entry
// 16: entries 0 to 15 are the terminal's theme, whose RGB nobody knows. Where the terminal
// lets its palette be set, the entries set are the nearest ones, so a terminal that ignores the
// request, or resets its palette when the door ends, still shows the nearest colours.

#include "terminal/pc_palette.h"

#include <algorithm>
#include <cmath>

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

// The relative luminance of an sRGB colour, as contrast ratios are reckoned.
double luminance(uint32_t rgb) {
  auto linear = [](int channel) {
    double v = channel / 255.0;
    return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * linear(red(rgb)) + 0.7152 * linear(green(rgb)) + 0.0722 * linear(blue(rgb));
}

// Whether `candidate` keeps the contrasts of `rgb` to within 10%.
bool keeps_contrast(uint32_t rgb, uint32_t candidate) {
  double ratio = (luminance(candidate) + 0.05) / (luminance(rgb) + 0.05);
  return ratio >= 1 / 1.1 && ratio <= 1.1;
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
  // Entries that keep the contrasts come first, then the nearest among them.
  auto worse = [rgb](int a, int b) {
    uint32_t ea = palette256_rgb(a), eb = palette256_rgb(b);
    bool keeps_a = keeps_contrast(rgb, ea), keeps_b = keeps_contrast(rgb, eb);
    if (keeps_a != keeps_b) return keeps_b;
    return distance(rgb, eb) < distance(rgb, ea);
  };
  int best = 16;
  for (int colour = 17; colour < 256; ++colour) {
    if (worse(best, colour)) best = colour;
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
