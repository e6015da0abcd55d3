// Implementation details: the table is small and read a few times a visit, so a row is found
// by a linear search; each reason has one row, checked when the program is compiled.

#include "visit/endings.h"

#include <cstddef>

#include "visit/settings.h"

namespace tarvance {

namespace {

constexpr bool each_reason_once() {
  for (std::size_t i = 0; i < kEndings.size(); ++i) {
    for (std::size_t j = i + 1; j < kEndings.size(); ++j) {
      if (kEndings[i].reason == kEndings[j].reason) return false;
    }
  }
  return true;
}
static_assert(each_reason_once(), "a reason with two rows in kEndings");

}  // namespace

const Ending* ending_of(uint8_t reason) {
  for (const Ending& e : kEndings) {
    if (e.reason == reason) return &e;
  }
  return nullptr;
}

std::vector<int> slots_said_at(uint8_t reason, const Settings& s) {
  std::vector<int> slots;
  const Ending* e = ending_of(reason);
  if (e == nullptr) return slots;
  for (uint8_t n : e->slots) {
    if (n != 0) slots.push_back(n);
  }
  if (s.hang_up_after_upgrade && e->last_slot_hanging_up != 0 && !slots.empty()) {
    slots.back() = e->last_slot_hanging_up;
  }
  return slots;
}

}  // namespace tarvance
