#pragma once
// The glyphs of code page 437 as Unicode, including those the PC shows for the control codes.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tarvance {

/// The Unicode code point that a screen cell holding `ch` shows.
char32_t cp437_glyph(uint8_t ch);
/// The glyph as UTF-8.
std::string cp437_utf8(uint8_t ch);
/// Code page 437 text (a DOS name, a line of a file) as UTF-8: ASCII as it is, every other
/// byte as its glyph.
std::string cp437_text_utf8(std::string_view text);
/// A printable ASCII stand-in for the glyph, for terminals that cannot show Unicode: letters
/// without their accents, lines as - | +, blocks and shades as # and :.
char cp437_ascii(uint8_t ch);
/// The code page 437 byte whose glyph is `c`, if there is one.
std::optional<uint8_t> cp437_from_unicode(char32_t c);

}  // namespace tarvance
