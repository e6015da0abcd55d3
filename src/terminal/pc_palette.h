#pragma once
// The PC's sixteen text colours on the sysop's terminal: which of the terminal's colours draws
// each one, and how.

#include <array>
#include <cstdint>

namespace tarvance {

/// The PC's text colours 0 to 15 as a CGA, EGA or VGA shows them, 0xRRGGBB.
inline constexpr std::array<uint32_t, 16> kPcColourRgb = {
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};

/// What a terminal offers for colours, as its terminfo entry says.
struct TerminalColours {
  int colours = 0;          ///< the number of colours (COLORS)
  bool can_change = false;  ///< its palette can be set (can_change_color)
  bool direct = false;      ///< colour numbers are 24-bit RGB values (the RGB flag)
};

/// How the front end draws the PC's colours on one terminal.
struct PcColours {
  enum class Way {
    kDirect,      ///< each PC colour's RGB value is its colour number (black's is 8)
    kSetPalette,  ///< colour[n] is set to PC colour n's RGB value
    kNearest,     ///< colour[n] is the entry of the 256-colour palette nearest to it
    kAnsi,        ///< the terminal's 16 ANSI colours
    kAnsiBold,    ///< the terminal's 8 ANSI colours; bright foregrounds are drawn bold
  };
  Way way = Way::kAnsiBold;
  /// The terminal's colour number for each PC colour (with kAnsiBold a bright colour has its
  /// dark one's number).
  std::array<int, 16> colour{};
};

/// The PC's RGB where the terminal can show it (direct colour, a palette it lets us set, or
/// the nearest of 256 colours), ANSI colours only where it has no more than 16.
PcColours choose_pc_colours(const TerminalColours& terminal);

/// The RGB value of entry 16 to 255 of the 256-colour palette (the 6 × 6 × 6 cube and the
/// grey ramp, the same on every terminal that has it; entries 0 to 15 are the terminal's own).
uint32_t palette256_rgb(int colour);
/// The entry of 16 to 255 nearest to `rgb` among those that keep its contrast to every other
/// colour (its luminance) within 10%.
int nearest_palette256(uint32_t rgb);

}  // namespace tarvance
