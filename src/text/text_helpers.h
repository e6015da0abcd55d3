#pragma once
// The text helpers every subsystem builds its messages, file names and screen lines with.
// None reports an error: every out-of-range argument has a defined, harmless result.

#include <cstdint>

#include "text/text.h"

namespace tarvance {

/// Decimal digits of `value`, "-" first when negative; no leading zeros or spaces.
Text number_to_text(int32_t value);
/// `number_to_text` right-aligned by spaces in `width` columns; never cut.
Text number_to_text_width(int32_t value, uint8_t width);
/// Letters A to Z become a to z; every other code stays.
void lower_case(Text& text);
/// Letters a to z become A to Z; every other code stays.
void upper_case(Text& text);
/// Drops every trailing `ch`.
void trim_right_char(Text& text, uint8_t ch);
/// Makes `text` `n` copies of `ch`.
void repeat_char(Text& text, uint8_t ch, uint8_t n);
/// Position of the `n`-th non-overlapping occurrence of `pattern`; 0 when there is none.
uint8_t find_nth(const Text& text, const Text& pattern, uint8_t n);
/// Number of non-overlapping occurrences of `pattern`; 0 for an empty pattern.
uint8_t count_occurrences(const Text& text, const Text& pattern);
/// Position of the `n`-th `ch`; 0 when there is none.
uint8_t find_nth_char(const Text& text, uint8_t ch, uint8_t n);
/// Turns the first `n` occurrences of `old_ch` from position `start` on into `new_ch`.
void replace_char(Text& text, uint8_t old_ch, uint8_t new_ch, uint8_t start, uint8_t n);
/// Removes `count` characters from position `index` (0 is one place before the text).
void delete_text(Text& text, uint8_t index, uint8_t count);
/// At most `count` characters from position `index` (0 counts as 1).
Text copy_text(const Text& text, uint8_t index, uint8_t count);
/// The text followed by spaces up to `width`; never cut.
Text pad_right(const Text& text, uint8_t width);
/// Spaces up to `width`, then the text; never cut.
Text pad_left(const Text& text, uint8_t width);
/// The text centred in `width` columns, an odd space on the right; never cut.
Text centre_text(const Text& text, uint8_t width);

}  // namespace tarvance
