/*
 * Reads the text in one left-to-right pass over sign, base marker and digits, and turns any stop
 * before the end into an error position.
 */
#include "text/number_value.h"

namespace tarvance {

namespace {

int digit_value(char c, bool hex) {
  if (c >= '0' && c <= '9') return c - '0';
  if (hex && c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (hex && c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

int32_t number_value(std::string_view digits, uint16_t& error_position) {
  size_t i = 0;
  bool negative = false;
  if (i < digits.size() && (digits[i] == '+' || digits[i] == '-')) {
    negative = digits[i] == '-';
    ++i;
  }
  bool hex = false;
  if (i < digits.size() && digits[i] == '$') {
    hex = true;
    ++i;
  }
  const int64_t base = hex ? 16 : 10;
  // The magnitude may reach 2^31 only for a negative number.
  const int64_t limit = negative ? int64_t{1} << 31 : (int64_t{1} << 31) - 1;
  int64_t magnitude = 0;
  size_t first_digit = i;
  for (; i < digits.size(); ++i) {
    int d = digit_value(digits[i], hex);
    if (d < 0) break;
    magnitude = magnitude * base + d;
    // Testing after each digit keeps the magnitude within 2^31 before the next multiplication, so
    // 64 bits cannot overflow. "2147483648" stops here with i at 9 and reports position 10.
    if (magnitude > limit) break;
  }
  if (i < digits.size() || i == first_digit) {
    error_position = static_cast<uint16_t>(i + 1);
    return 0;
  }
  error_position = 0;
  return static_cast<int32_t>(negative ? -magnitude : magnitude);
}

}  // namespace tarvance
