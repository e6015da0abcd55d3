// Implementation details: the table is small and read a few times a visit, so a row is found
// by a linear search; each reason has one row, and each direct ending the row of its own
// number, both checked when the program is compiled.

#include "visit/endings.h"

#include <cstddef>

#include "pc/dos.h"
#include "visit/settings.h"
#include "visit/visit.h"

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

constexpr bool each_direct_ending_in_its_row() {
  for (std::size_t i = 0; i < kDirectEndings.size(); ++i) {
    if (static_cast<std::size_t>(kDirectEndings[i].ending) != i) return false;
  }
  return true;
}
static_assert(each_direct_ending_in_its_row(), "kDirectEndings out of the enum's order");

}  // namespace

const Ending* ending_of(uint8_t reason) {
  for (const Ending& e : kEndings) {
    if (e.reason == reason) return &e;
  }
  return nullptr;
}

const char* meaning_of(DirectEnding ending) {
  return kDirectEndings[static_cast<std::size_t>(ending)].meaning;
}

void end_visit(Visit& v, DirectEnding ending) {
  v.ending.direct = ending;
  end_program(0);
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
