#pragma once
// The one conversion of text to a number that the door file, the options, the lists and the
// text-file layer share.

#include <cstdint>
#include <string_view>

namespace tarvance {

/// Converts the whole of `digits` as one signed 32-bit number: an optional "+" or "-", an
/// optional "$" that makes the digits hexadecimal, then at least one digit. On success
/// `error_position` is 0; otherwise it is the position (from 1) of the first character that
/// does not belong (one past the end when the digits are missing), and the result is 0. A value
/// outside the signed 32-bit range fails at the digit that leaves it.
int32_t number_value(std::string_view digits, uint16_t& error_position);

}  // namespace tarvance
