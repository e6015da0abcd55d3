// RNBad.LST and the caller's phone (the input's first line; the list is the rest). A number is
// barred by a line that is a prefix of it, or by a "***" line whose characters 5 to 12 are the
// phone's; the check ends the visit exactly then.

#include <string>

#include "fuzz_pc.h"
#include "fuzz_target.h"
#include "screening/screening.h"

namespace tarvance::fuzzing {
namespace {

bool bars(const std::string& line, const std::string& phone) {
  if (!line.empty() && line[0] != ';' && phone.starts_with(line)) return true;
  auto part = [](const std::string& s) { return s.size() > 4 ? s.substr(4, 8) : std::string(); };
  return line.starts_with("***") && part(line) == part(phone);
}

void bad_numbers_one(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::string_view phone_line, list;
  split_first_line(input, 40, phone_line, list);
  bool barred = false;
  Outcome o = run_list_check(input, "RNBad.LST", Settings(), [&](Visit& v) {
    std::string phone = v.door.caller_phone.str();
    for (const std::string& line : text_lines(list)) barred |= bars(line.substr(0, 40), phone);
    check_bad_number(v);
  });
  FUZZ_CHECK(o.returned == !barred);
  FUZZ_CHECK(o.returned || (!o.run_time_error && o.exit_code == 0));
}

}  // namespace
}  // namespace tarvance::fuzzing

TARVANCE_FUZZ_TARGET(bad_numbers, tarvance::fuzzing::bad_numbers_one)
