#include "terminal/pc_palette.h"

#include <gtest/gtest.h>

namespace tarvance {
namespace {

using Way = PcColours::Way;

TEST(PcPalette, TheTerminalsBestWayToShowThePcsColours) {
  const struct {
    const char* what;
    TerminalColours terminal;
    Way way;
  } cases[] = {
      {"direct colour", {0x1000000, false, true}, Way::kDirect},
      {"256 colours it can set (xterm-256color)", {256, true, false}, Way::kSetPalette},
      {"256 fixed colours (tmux-256color)", {256, false, false}, Way::kNearest},
      {"88 colours", {88, false, false}, Way::kAnsi},
      {"16 colours", {16, false, false}, Way::kAnsi},
      {"8 colours it can set (the Linux console)", {8, true, false}, Way::kAnsiBold},
      {"8 colours", {8, false, false}, Way::kAnsiBold},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(choose_pc_colours(c.terminal).way, c.way) << c.what;
  }
}

TEST(PcPalette, DirectColourIsThePcsRgb) {
  PcColours chosen = choose_pc_colours({0x1000000, false, true});
  EXPECT_EQ(chosen.colour[6], 0xAA5500);   // brown
  EXPECT_EQ(chosen.colour[14], 0xFFFF55);  // yellow
  // Colour numbers 0 to 7 are the terminal's ANSI colours: black is the nearest other one.
  EXPECT_EQ(chosen.colour[0], 0x000008);
}

// The nearest entry that keeps the colour's luminance: the PC's brown is #875F00 rather than
// the lighter #AF5F00, and its light blue #5F5FD7 rather than #5F5FFF.
TEST(PcPalette, On256ColoursEachPcColourHasTheNearestEntry) {
  PcColours chosen = choose_pc_colours({256, false, false});
  const int expected[16] = {16,  19, 34, 37, 124, 127, 94,  248,
                            240, 62, 83, 87, 203, 207, 227, 231};
  for (int n = 0; n < 16; ++n) EXPECT_EQ(chosen.colour[n], expected[n]) << "PC colour " << n;
  // A palette that can be set gets the same entries, so that it still shows the nearest
  // colours if the terminal ignores the setting or resets it when the door ends.
  EXPECT_EQ(choose_pc_colours({256, true, false}).colour, chosen.colour);
}

TEST(PcPalette, AnsiColoursInTheTerminalsOrder) {
  PcColours sixteen = choose_pc_colours({16, false, false});
  // PC blue, brown, light red, yellow: ANSI blue (4), yellow (3), bright red (9), bright yellow.
  EXPECT_EQ(sixteen.colour[1], 4);
  EXPECT_EQ(sixteen.colour[6], 3);
  EXPECT_EQ(sixteen.colour[12], 9);
  EXPECT_EQ(sixteen.colour[14], 11);
  PcColours eight = choose_pc_colours({8, false, false});
  EXPECT_EQ(eight.colour[12], 1);  // red, drawn bold
  EXPECT_EQ(eight.colour[14], 3);
}

TEST(PcPalette, The256ColourPalette) {
  EXPECT_EQ(palette256_rgb(16), 0x000000u);
  EXPECT_EQ(palette256_rgb(130), 0xAF5F00u);
  EXPECT_EQ(palette256_rgb(231), 0xFFFFFFu);
  EXPECT_EQ(palette256_rgb(232), 0x080808u);
  EXPECT_EQ(palette256_rgb(255), 0xEEEEEEu);
  for (int colour = 16; colour < 256; ++colour) {
    EXPECT_EQ(nearest_palette256(palette256_rgb(colour)), colour);
  }
}

}  // namespace
}  // namespace tarvance
