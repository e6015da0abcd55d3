// Implementation details: a number here has the shape "DDD-DDD-DDDD" (D a digit); a line is
// held against that shape character by character, as the door's comparison would hold it
// against any number of that shape. A guess of what was meant keeps the line's digits and puts
// them in that shape; it is given only when the line holds nothing else but blanks and the
// separators sysops write in numbers.

#include "control/check_lists.h"

#include <cstdint>

#include "files/door_file.h"
#include "text/text_helpers.h"

namespace tarvance {

namespace {

constexpr std::string_view kShape = "DDD-DDD-DDDD";
constexpr int kBadLineRead = 40;
constexpr int kListLineRead = 3;

bool is_digit(uint8_t c) { return c >= '0' && c <= '9'; }

/// Whether character `c` can stand where the shape has `shape`.
bool fits(uint8_t c, char shape) { return shape == 'D' ? is_digit(c) : c == shape; }

std::string shown_char(uint8_t c) {
  if (c == ' ') return "a blank";
  if (c == '\t') return "a tab";
  std::string out = "\"";
  out += static_cast<char>(c);
  return out += '"';
}

std::string shape_char(char shape) { return shape == 'D' ? "a digit" : "\"-\""; }

/// The digits of `text` in the shape's order ("4155550123" as "415-555-0123", "976" as
/// "976"), or "" when the text holds anything but digits, blanks and the separators of a
/// number, or more digits than a number has.
std::string digits_in_shape(std::string_view text) {
  std::string digits;
  for (char c : text) {
    if (is_digit(static_cast<uint8_t>(c))) {
      digits += c;
    } else if (std::string_view(" \t-./()").find(c) == std::string_view::npos) {
      return "";
    }
  }
  if (digits.empty() || digits.size() > 10) return "";
  std::string out;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i == 3 || i == 6) out += '-';
    out += digits[i];
  }
  return out;
}

/// Why a line of RNBad.LST matches no number, or "" when it can match one.
std::string bad_line_why(const Text& line) {
  const std::string_view s = line.view();
  if (s.starts_with("***")) {
    // Characters 5 to 12 against the number's: exactly the 8 of "DDD-DDDD".
    const std::string_view local = s.substr(std::min<size_t>(4, s.size()), 8);
    if (local.size() < 8) {
      return "a line that starts with *** compares its characters 5 to 12 with the local number "
             "of the caller's, and it has " +
             std::to_string(local.size()) + " of the 8";
    }
    for (size_t i = 0; i < local.size(); ++i) {
      const char shape = kShape[4 + i];
      if (!fits(static_cast<uint8_t>(local[i]), shape)) {
        return "its character " + std::to_string(5 + i) + " is " +
               shown_char(static_cast<uint8_t>(local[i])) + ", where a number has " +
               shape_char(shape);
      }
    }
    return "";
  }
  if (s.size() > kShape.size()) {
    return "it has " + std::to_string(s.size()) + " characters, and a number has " +
           std::to_string(kShape.size());
  }
  for (size_t i = 0; i < s.size(); ++i) {
    if (!fits(static_cast<uint8_t>(s[i]), kShape[i])) {
      return "its character " + std::to_string(i + 1) + " is " +
             shown_char(static_cast<uint8_t>(s[i])) + ", where a number has " +
             shape_char(kShape[i]);
    }
  }
  return "";
}

std::string bad_line_meant(const Text& line) {
  const std::string_view s = line.view();
  if (s.starts_with("***")) {
    const std::string local = digits_in_shape(s.substr(3));
    // Seven digits are a local number: "***-" and EEE-NNNN.
    if (local.size() != 8 || local.find('-') != 3) {
      std::string digits;
      for (char c : local) {
        if (c != '-') digits += c;
      }
      return digits.size() == 7 ? "***-" + digits.substr(0, 3) + "-" + digits.substr(3) : "";
    }
    return "";
  }
  std::string meant = digits_in_shape(s);
  return meant == s ? "" : meant;
}

/// The first three characters of a list's line, upper-cased, as the door compares them.
Text read_as_door_does(const Text& line) {
  Text read = copy_text(line, 1, kListLineRead);
  upper_case(read);
  return read;
}

bool skipped(const Text& line) { return line.empty() || line.at(1) == ';'; }

bool all_digits(std::string_view s) {
  for (char c : s) {
    if (!is_digit(static_cast<uint8_t>(c))) return false;
  }
  return !s.empty();
}

/// The first run of three digits in `s` that no digit follows nor precedes (but a "1" that
/// begins `s`, the long-distance prefix: "1415" is 415), or "".
std::string three_digits_in(std::string_view s) {
  for (size_t i = 0; i + 3 <= s.size(); ++i) {
    if (all_digits(s.substr(i, 3)) && (i + 3 == s.size() || !is_digit(s[i + 3])) &&
        (i == 0 || !is_digit(s[i - 1]) || s.substr(0, i) == "1")) {
      return std::string(s.substr(i, 3));
    }
  }
  return "";
}

/// `s` with the letters O and l (or I) that stand for digits as those digits, when that makes
/// three digits; otherwise "".
std::string with_digits_for_letters(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c == 'O' || c == 'o') c = '0';
    if (c == 'l' || c == 'I') c = '1';
  }
  return out.size() == 3 && all_digits(out) && out != s ? out : "";
}

}  // namespace

std::vector<ListLineFault> bad_list_faults(const std::vector<Text>& lines) {
  std::vector<ListLineFault> faults;
  for (size_t i = 0; i < lines.size(); ++i) {
    const Text line = copy_text(lines[i], 1, kBadLineRead);
    if (skipped(line)) continue;
    std::string why = bad_line_why(line);
    if (why.empty()) continue;
    faults.push_back({static_cast<int>(i + 1), lines[i], line.str(), why, bad_line_meant(line)});
  }
  return faults;
}

std::vector<ListLineFault> area_code_list_faults(const std::vector<Text>& lines) {
  std::vector<ListLineFault> faults;
  for (size_t i = 1; i < lines.size(); ++i) {
    const Text read = read_as_door_does(lines[i]);
    if (skipped(read) || read == Text("ALL")) continue;
    // The door compares the caller's area code written without leading zeros.
    const std::string_view r = read.view();
    if (all_digits(r) && (r.size() == 1 || r[0] != '0')) continue;
    // "012" is compared as 12; "51O" was 510 with a letter O.
    std::string meant = all_digits(r) ? std::to_string(std::stoi(std::string(r)))
                                      : three_digits_in(lines[i].view());
    if (meant.empty()) meant = with_digits_for_letters(r);
    faults.push_back({static_cast<int>(i + 1), lines[i], read.str(), "", meant});
  }
  return faults;
}

std::vector<ListLineFault> exchange_list_faults(const std::vector<Text>& lines) {
  std::vector<ListLineFault> faults;
  for (size_t i = 0; i < lines.size(); ++i) {
    const Text read = read_as_door_does(lines[i]);
    if (skipped(read) || read == Text("ALL")) continue;
    if (read.length() == 3 && all_digits(read.view())) continue;
    std::string meant = three_digits_in(lines[i].view());
    if (meant.empty()) meant = with_digits_for_letters(read.view());
    faults.push_back({static_cast<int>(i + 1), lines[i], read.str(), "", meant});
  }
  return faults;
}

AreaCodeFirstLine area_code_first_line(const Text& line) {
  AreaCodeFirstLine first;
  const Text read = copy_text(line, 1, kListLineRead);
  first.read = read.str();
  if (!read.empty() && read.at(1) == ';') {
    first.kind = AreaCodeFirstLine::Kind::kComment;
    return first;
  }
  uint16_t conversion_error;
  first.code = text_to_number(read, conversion_error);
  if (conversion_error != 0) {
    first.kind = AreaCodeFirstLine::Kind::kNotANumber;
  } else if (!all_digits(read.view()) || read.length() != 3 ||
             (line.length() > 3 && is_digit(line.at(4)))) {
    first.kind = AreaCodeFirstLine::Kind::kNotThreeDigits;
  }
  if (first.kind != AreaCodeFirstLine::Kind::kFine) first.meant = three_digits_in(line.view());
  return first;
}

}  // namespace tarvance
