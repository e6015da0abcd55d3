#include "pc/text_console.h"

#include <gtest/gtest.h>

#include <string>

namespace tarvance {
namespace {

class TextConsoleTest : public ::testing::Test {
 protected:
  Memory memory;
  VideoBios bios{memory};
  TextConsole con{memory, bios};
  // Row `r` (from 1) as the character codes in its cells.
  std::string row(int r) {
    std::string out;
    for (int c = 1; c <= 80; ++c) out += static_cast<char>(memory.read8(cell(r, c)));
    return out;
  }
  uint8_t attr(int r, int c) { return memory.read8(cell(r, c) + 1); }
  uint32_t cell(int r, int c) { return bios.screen_address() + ((r - 1) * 80 + c - 1) * 2; }
};

TEST_F(TextConsoleTest, ControlCharactersTakeEffect) {
  int bells = 0;
  con.on_bell = [&] { ++bells; };
  con.write("abc\bX\r\nline2\x07");
  EXPECT_EQ(row(1).substr(0, 4), "abX ");
  EXPECT_EQ(row(2).substr(0, 5), "line2");
  EXPECT_EQ(bells, 1);
  EXPECT_EQ(con.where_column(), 6);
  EXPECT_EQ(con.where_row(), 2);
  con.write("\b\b\b\b\b\b\b");  // BS stops at the window's left edge
  EXPECT_EQ(con.where_column(), 1);
}

TEST_F(TextConsoleTest, GlyphsShowControlCharactersAsSymbols) {
  int bells = 0;
  con.on_bell = [&] { ++bells; };
  con.write_glyphs("ab\x07\x08\r\n\x1b[2J");
  // Each control character in a cell of its own, as its code: the screen shows bullet,
  // inverse bullet, note, inverse circle and arrow.
  EXPECT_EQ(row(1).substr(0, 10), "ab\x07\x08\r\n\x1b[2J");
  EXPECT_EQ(bells, 0);
  EXPECT_EQ(con.where_column(), 11);
  EXPECT_EQ(con.where_row(), 1);
}

TEST_F(TextConsoleTest, ScrollsInsideItsWindowOnly) {
  con.set_attribute(0x1E);
  con.set_window(4, 13, 76, 22);  // the User Screen's interior
  con.clear_window();
  for (int i = 1; i <= 11; ++i) con.write(Text("line ") + Text(std::to_string(i)) + "\r\n");
  // Eleven lines and a final line end in ten rows: lines 3 to 11 remain, the last row empty.
  EXPECT_EQ(row(13).substr(3, 6), "line 3");
  EXPECT_EQ(row(21).substr(3, 7), "line 11");
  EXPECT_EQ(row(22).substr(3, 7), "       ");
  EXPECT_EQ(attr(22, 4), 0x1E);
  EXPECT_EQ(row(12), std::string(80, ' '));  // outside the window untouched
  EXPECT_EQ(attr(12, 4), 0x07);
  EXPECT_EQ(attr(13, 3), 0x07);
  EXPECT_EQ(con.where_row(), 10);
}

TEST_F(TextConsoleTest, WritingTheLastColumnWrapsAtOnce) {
  con.set_window(1, 1, 10, 3);
  con.write("0123456789");
  EXPECT_EQ(con.where_row(), 2);
  EXPECT_EQ(con.where_column(), 1);
  con.write(
      "abcdefghij"
      "ABCDEFGHIJ");  // fills rows 2 and 3; the last cell scrolls
  EXPECT_EQ(row(1).substr(0, 10), "abcdefghij");
  EXPECT_EQ(row(2).substr(0, 10), "ABCDEFGHIJ");
  EXPECT_EQ(row(3).substr(0, 10), std::string(10, ' '));
}

TEST_F(TextConsoleTest, GoToOutsideTheWindowIsIgnored) {
  con.set_window(10, 5, 20, 8);
  con.go_to(3, 2);
  EXPECT_EQ(bios.cursor_column(), 12);
  EXPECT_EQ(bios.cursor_row(), 6);
  con.go_to(12, 1);
  EXPECT_EQ(con.where_column(), 3);
  EXPECT_EQ(con.where_row(), 2);
}

TEST_F(TextConsoleTest, ColourChangeKeepsTheBackground) {
  con.set_attribute(0x1E);
  con.set_text_colour(12);
  EXPECT_EQ(con.attribute(), 0x1C);
}

}  // namespace
}  // namespace tarvance
