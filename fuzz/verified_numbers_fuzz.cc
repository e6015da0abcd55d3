// RNUser.LST and the caller's phone (the input's first line; the list is the rest). The number
// is already verified when a line's text before its first comma (of its first 40 characters)
// is the phone exactly; the check ends the visit exactly then.

#include <string>

#include "fuzz_pc.h"
#include "fuzz_target.h"
#include "screening/screening.h"

namespace tarvance::fuzzing {
namespace {

void verified_numbers_one(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::string_view phone_line, list;
  split_first_line(input, 40, phone_line, list);
  bool listed = false;
  Outcome o = run_list_check(input, "RNUser.LST", Settings(), [&](Visit& v) {
    std::string phone = v.door.caller_phone.str();
    for (const std::string& line : text_lines(list)) {
      std::string head = line.substr(0, 40);
      listed |= head.substr(0, head.find(',')) == phone;
    }
    check_already_verified(v);
  });
  FUZZ_CHECK(o.returned == !listed);
  FUZZ_CHECK(o.returned || (!o.run_time_error && o.exit_code == 0));
}

}  // namespace
}  // namespace tarvance::fuzzing

TARVANCE_FUZZ_TARGET(verified_numbers, tarvance::fuzzing::verified_numbers_one)
