#include "host/cp437.h"

#include <gtest/gtest.h>

namespace tarvance {
namespace {

TEST(Cp437, EveryCodeHasItsOwnGlyph) {
  // Only 0 (shown blank) shares its glyph with the space.
  for (int i = 1; i < 256; ++i) {
    auto back = cp437_from_unicode(cp437_glyph(static_cast<uint8_t>(i)));
    ASSERT_TRUE(back.has_value()) << i;
    EXPECT_EQ(*back, i) << i;
  }
  EXPECT_EQ(cp437_glyph(0), U' ');
  EXPECT_EQ(cp437_glyph(0xDB), U'\u2588');
  EXPECT_EQ(cp437_utf8(0xDF), "\u2580");
}

TEST(Cp437, TextKeepsAsciiAndWritesEveryOtherByteAsItsGlyph) {
  // Byte 01h comes through unchanged: in text a control code counts as ASCII, not as the picture a
  // screen cell shows for it.
  EXPECT_EQ(cp437_text_utf8("C:\\M\x81LLER\x01.TXT"), "C:\\M\u00FCLLER\x01.TXT");
  EXPECT_EQ(cp437_text_utf8("\xC9\xCD\xBB"), "\u2554\u2550\u2557");
  EXPECT_EQ(cp437_text_utf8(""), "");
}

TEST(Cp437, AsciiStandInsArePrintableAndKeepAscii) {
  for (int i = 0; i < 256; ++i) {
    char c = cp437_ascii(static_cast<uint8_t>(i));
    EXPECT_TRUE(c >= 0x20 && c < 0x7F) << i;
    if (i >= 0x20 && i < 0x7F) {
      EXPECT_EQ(c, i);
    }
  }
  EXPECT_EQ(cp437_ascii(0xC9), '+');  // a double-line corner
  EXPECT_EQ(cp437_ascii(0xBA), '|');
  EXPECT_EQ(cp437_ascii(0xCD), '-');
  EXPECT_EQ(cp437_ascii(0x82), 'e');
}

}  // namespace
}  // namespace tarvance
