#pragma once
// SFDOORS.DAT: reading the caller's record, writing it back after an upgrade, and the
// text-to-number conversion.

#include <cstdint>

#include "text/text.h"

namespace tarvance {

struct Visit;

void read_door_file(Visit& v);
void write_door_file(Visit& v);

}  // namespace tarvance

namespace tarvance {

/// Converts at most the first 12 characters (after leading spaces) as a signed 32-bit number,
/// decimal or "$" hexadecimal. `conversion_error` is 0, or the position of the character that
/// stopped the conversion (1 for an empty remainder), and the result is then 0.
int32_t text_to_number(const Text& text, uint16_t& conversion_error);

}  // namespace tarvance
