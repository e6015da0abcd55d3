// RNAreaCd.LST and the caller's phone (the input's first line; the list is the rest), under
// each combination of the long-distance option and limited access. The first line is the
// BBS's own area code as a number; later lines name the area codes that may be called, or
// ALL. Each outcome is checked: local, long distance (allowed or not), a limited upgrade
// (SFDOORS.DAT rewritten with the limited level), or the end of the visit.

#include <string>

#include "files/door_file.h"
#include "fuzz_pc.h"
#include "fuzz_target.h"
#include "screening/screening.h"

namespace tarvance::fuzzing {
namespace {

std::string upper(std::string s) {
  for (char& c : s) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return s;
}

enum class Expect { kLocal, kLongDistance, kLimited, kEnded };

Expect expected(const std::vector<std::string>& lines, int16_t area_code, const Settings& s) {
  std::string first = lines.empty() ? std::string() : lines[0].substr(0, 3);
  if (!first.empty() && first[0] == ';') return Expect::kLocal;
  uint16_t error;
  int32_t own = text_to_number(Text(first), error);
  if (error != 0) return Expect::kEnded;
  if (static_cast<int16_t>(own) == area_code) return Expect::kLocal;
  if (!s.allow_long_distance) return Expect::kLongDistance;
  for (size_t i = 1; i < lines.size(); ++i) {
    std::string code = upper(lines[i].substr(0, 3));
    if (code.empty() || code[0] == ';') continue;
    if (code == std::to_string(area_code) || code == "ALL") return Expect::kLongDistance;
  }
  return s.limited_level > 0 ? Expect::kLimited : Expect::kEnded;
}

void area_codes_one(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::string_view phone_line, list;
  split_first_line(input, 40, phone_line, list);
  std::vector<std::string> lines = text_lines(list);
  for (int variant = 0; variant < 4; ++variant) {
    Settings s;
    s.allow_long_distance = (variant & 1) != 0;
    if (variant & 2) {
      s.limited_level = 15;
      s.limited_minutes = 20;
    }
    Expect want = Expect::kEnded;
    bool long_distance = false;
    Outcome o = run_list_check(input, "RNAreaCd.LST", s, [&](Visit& v) {
      want = expected(lines, v.door.area_code, s);
      check_area_code(v);
      long_distance = v.state.long_distance;
    });
    FUZZ_CHECK(o.returned || (!o.run_time_error && o.exit_code == 0));
    switch (want) {
      case Expect::kLocal:
        FUZZ_CHECK(o.returned && !long_distance);
        break;
      case Expect::kLongDistance:
        FUZZ_CHECK(o.returned && long_distance);
        break;
      case Expect::kLimited: {
        FUZZ_CHECK(o.ended);
        std::vector<std::string> door = text_lines(fuzz_pc().read("SFDOORS.DAT"));
        FUZZ_CHECK(door.size() >= 33 && door[10] == "15");
        break;
      }
      case Expect::kEnded:
        FUZZ_CHECK(o.ended);
        FUZZ_CHECK(text_lines(fuzz_pc().read("SFDOORS.DAT"))[10] == "5");
        break;
    }
  }
}

}  // namespace
}  // namespace tarvance::fuzzing

TARVANCE_FUZZ_TARGET(area_codes, tarvance::fuzzing::area_codes_one)
