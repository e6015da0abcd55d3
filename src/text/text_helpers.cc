// Implementation details: every operation works on the caller's fixed 255-byte storage and
// never allocates. Shifting a tail forward (delete_text) copies lowest address first, which is
// safe because the destination lies below the source.

#include "text/text_helpers.h"

#include <algorithm>
#include <cstring>

namespace tarvance {

namespace {

// Shared left-to-right, non-overlapping search; returns the position of the n-th match, or the
// number of matches found when n is 0.
int scan_matches(const Text& text, const Text& pattern, int n, int* count) {
  *count = 0;
  if (pattern.empty() || pattern.length() > text.length()) return 0;
  int pos = 1;
  while (pos + pattern.length() - 1 <= text.length()) {
    if (std::memcmp(text.data() + pos - 1, pattern.data(), pattern.length()) == 0) {
      ++*count;
      if (*count == n) return pos;
      pos += pattern.length();
    } else {
      ++pos;
    }
  }
  return 0;
}

Text spaces(int n) {
  Text t;
  repeat_char(t, ' ', static_cast<uint8_t>(std::clamp(n, 0, 255)));
  return t;
}

}  // namespace

Text number_to_text(int32_t value) {
  // Built from the unsigned magnitude so that the most negative value has no overflow.
  uint32_t magnitude = value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
  char digits[12];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (value < 0) digits[n++] = '-';
  std::reverse(digits, digits + n);
  return Text(std::string_view(digits, n));
}

Text number_to_text_width(int32_t value, uint8_t width) {
  return pad_left(number_to_text(value), width);
}

void lower_case(Text& text) {
  for (int i = 1; i <= text.length(); ++i) {
    if (text.at(i) >= 'A' && text.at(i) <= 'Z') text.at(i) += 32;
  }
}

void upper_case(Text& text) {
  for (int i = 1; i <= text.length(); ++i) {
    if (text.at(i) >= 'a' && text.at(i) <= 'z') text.at(i) -= 32;
  }
}

void trim_right_char(Text& text, uint8_t ch) {
  int n = text.length();
  while (n > 0 && text.at(n) == ch) --n;
  text.set_length(n);
}

void repeat_char(Text& text, uint8_t ch, uint8_t n) {
  std::memset(text.data(), ch, n);
  text.set_length(n);
}

uint8_t find_nth(const Text& text, const Text& pattern, uint8_t n) {
  if (n == 0) return 0;
  int count;
  return static_cast<uint8_t>(scan_matches(text, pattern, n, &count));
}

uint8_t count_occurrences(const Text& text, const Text& pattern) {
  int count;
  scan_matches(text, pattern, 0, &count);
  return static_cast<uint8_t>(count);
}

uint8_t find_nth_char(const Text& text, uint8_t ch, uint8_t n) {
  if (n == 0) return 0;
  int seen = 0;
  for (int i = 1; i <= text.length(); ++i) {
    if (text.at(i) == ch && ++seen == n) return static_cast<uint8_t>(i);
  }
  return 0;
}

void replace_char(Text& text, uint8_t old_ch, uint8_t new_ch, uint8_t start, uint8_t n) {
  int left = n;
  for (int i = std::max<int>(start, 1); i <= text.length() && left > 0; ++i) {
    if (text.at(i) == old_ch) {
      text.at(i) = new_ch;
      --left;
    }
  }
}

void delete_text(Text& text, uint8_t index, uint8_t count) {
  if (text.empty() || index > text.length() || count == 0) return;
  // An index of 0 names a range that begins one place before the text.
  int first = index;
  int last = index + count - 1;  // inclusive
  if (first == 0) first = 1;
  last = std::min(last, text.length());
  if (last < first) return;
  int removed = last - first + 1;
  int tail = text.length() - last;
  std::memmove(text.data() + first - 1, text.data() + last, tail);
  text.set_length(text.length() - removed);
}

Text copy_text(const Text& text, uint8_t index, uint8_t count) {
  int first = std::max<int>(index, 1);
  if (first > text.length() || count == 0) return Text();
  int n = std::min<int>(count, text.length() - first + 1);
  return Text(text.data() + first - 1, n);
}

Text pad_right(const Text& text, uint8_t width) {
  if (text.length() >= width) return text;
  return text + spaces(width - text.length());
}

Text pad_left(const Text& text, uint8_t width) {
  if (text.length() >= width) return text;
  return spaces(width - text.length()) + text;
}

Text centre_text(const Text& text, uint8_t width) {
  if (text.length() >= width) return text;
  int pad = width - text.length();
  return spaces(pad / 2) + text + spaces(pad - pad / 2);
}

}  // namespace tarvance
