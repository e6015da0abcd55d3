// RNExchng.LST and the caller's phone (the input's first line; the list is the rest): the
// exchange is listed when a line's first three characters, upper-cased, are the exchange or
// ALL; comment and empty lines are skipped.

#include <string>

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

void exchanges_one(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::string_view phone_line, list;
  split_first_line(input, 40, phone_line, list);
  Outcome o = run_list_check(input, "RNExchng.LST", Settings(), [&](Visit& v) {
    std::string exchange = v.door.exchange.str();
    bool expected = false;
    for (const std::string& line : text_lines(list)) {
      std::string head = upper(line.substr(0, 3));
      if (head.empty() || head[0] == ';') continue;
      expected |= head == exchange || head == "ALL";
    }
    FUZZ_CHECK(exchange_listed(v) == expected);
  });
  FUZZ_CHECK(o.returned);
}

}  // namespace
}  // namespace tarvance::fuzzing

TARVANCE_FUZZ_TARGET(exchanges, tarvance::fuzzing::exchanges_one)
