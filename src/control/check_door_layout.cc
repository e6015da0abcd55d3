// Implementation details: a landmark is "in place" when its line holds its kind of value, and
// "moved by s" when it does not and line + s does. A shift is believed only when at least two
// landmarks agree on it and every landmark after the first of them is either moved by it or
// lies past the file's end; the lines lost or gained are then after the last landmark before
// them that is in place and not moved (the TRUE/FALSE lines 17 to 19 stand together, so one of
// them may be both). Values that merely stray (a "Y" for TRUE) move no landmark, so they never
// make a shift.

#include "control/check_door_layout.h"

#include <algorithm>
#include <cstdint>
#include <optional>

#include "text/text_helpers.h"

namespace tarvance {

namespace {

constexpr int kPhoneLine = 31;
constexpr int kMaxShift = 12;

struct Landmark {
  int line;
  const char* what;
};
constexpr Landmark kLandmarks[] = {{10, "TRUE/FALSE"}, {17, "TRUE/FALSE"}, {18, "TRUE/FALSE"},
                                   {19, "TRUE/FALSE"}, {21, "TRUE/FALSE"}, {kPhoneLine, "phone"}};

struct Field {
  int line;
  const char* name;
};
// The lines the door reads, with the field each holds.
constexpr Field kUsedFields[] = {
    {2, "the caller's name"},       {3, "the password"},       {6, "the COM port"},
    {11, "the security level"},     {14, "the daily minutes"}, {15, "the logon mark"},
    {16, "the seconds adjustment"}, {20, "the port speed"},    {kPhoneLine, "the caller's phone"}};

bool is_flag(const Text& t) {
  Text u = t;
  upper_case(u);
  return u == Text("TRUE") || u == Text("FALSE");
}

bool is_phone(const Text& t) {
  int digits = 0;
  for (int i = 1; i <= t.length(); ++i) {
    const uint8_t c = t.at(i);
    if (c >= '0' && c <= '9') {
      ++digits;
    } else if (std::string_view(" -()+./").find(static_cast<char>(c)) == std::string_view::npos) {
      return false;
    }
  }
  return digits >= 7;
}

bool holds(const std::vector<Text>& lines, const Landmark& mark, int line) {
  if (line < 1 || line > static_cast<int>(lines.size())) return false;
  const Text& t = lines[static_cast<size_t>(line - 1)];
  return mark.line == kPhoneLine ? is_phone(t) : is_flag(t);
}

std::string fields_from(int first_line, int last_line) {
  std::string out;
  for (const Field& f : kUsedFields) {
    if (f.line < first_line || f.line > last_line) continue;
    out +=
        (out.empty() ? "" : ", ") + std::string(f.name) + " (line " + std::to_string(f.line) + ")";
  }
  return out;
}

}  // namespace

DoorFileLayout door_file_layout(const std::vector<Text>& lines) {
  DoorFileLayout layout;
  const int n = static_cast<int>(lines.size());
  layout.lines = n;
  std::optional<int> best;
  size_t best_agree = 0;
  size_t best_first = 0;
  for (int s = -kMaxShift; s <= kMaxShift; ++s) {
    if (s == 0) continue;
    // The first landmark moved by s; every later one moved too, or past the end.
    for (size_t first = 0; first < std::size(kLandmarks); ++first) {
      const Landmark& m = kLandmarks[first];
      if (holds(lines, m, m.line) || !holds(lines, m, m.line + s)) continue;
      size_t agree = 0;
      bool consistent = true;
      for (size_t k = first; k < std::size(kLandmarks) && consistent; ++k) {
        const Landmark& later = kLandmarks[k];
        if (later.line + s > n) break;
        if (holds(lines, later, later.line + s)) {
          ++agree;
        } else {
          consistent = false;
        }
      }
      if (consistent && agree >= 2 && agree > best_agree) {
        best = s;
        best_agree = agree;
        best_first = first;
      }
      break;
    }
  }
  if (best) {
    layout.kind = DoorFileLayout::Kind::kShifted;
    layout.shift = *best;
    // After the last landmark before the first moved one that stands in place alone.
    for (size_t k = 0; k < best_first; ++k) {
      const Landmark& m = kLandmarks[k];
      if (holds(lines, m, m.line) && !holds(lines, m, m.line + *best)) layout.after_line = m.line;
    }
    layout.before_line = kLandmarks[best_first].line;
    for (size_t k = best_first; k < std::size(kLandmarks); ++k) {
      const Landmark& m = kLandmarks[k];
      if (m.line + *best > n) break;
      layout.evidence += (layout.evidence.empty() ? "" : ", ") + std::string("line ") +
                         std::to_string(m.line) + "'s " + m.what + " on line " +
                         std::to_string(m.line + *best);
    }
    layout.fields = fields_from(layout.after_line + 1, kPhoneLine);
    return layout;
  }
  if (n < kPhoneLine) {
    layout.kind = DoorFileLayout::Kind::kLinesMissing;
    layout.fields = fields_from(n + 1, kPhoneLine);
  } else if (n != 32 && n != 33 && n != 39) {
    layout.kind = DoorFileLayout::Kind::kOtherCount;
  }
  return layout;
}

}  // namespace tarvance
