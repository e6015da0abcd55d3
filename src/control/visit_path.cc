// Implementation details: the steps come in the introduction's order: the bad-number list, the
// caller's level, the verified list, the area-code list, and then the dial menu for a local
// number or the long-distance step for another. Each ending is described by its reason, what
// the reason means, and the slots it would say; a callback by the number it dials and the
// ending after the right password. The visit's long_distance flag is set as the visit sets it
// before the ending of a verified caller is decided.

#include "control/visit_path.h"

#include <optional>
#include <string>
#include <vector>

#include "dialogue/dial_menu.h"
#include "dialogue/introduction.h"
#include "dialogue/password.h"
#include "modem/modem_commands.h"
#include "screening/limited_access.h"
#include "screening/screening.h"
#include "visit/endings.h"
#include "visit/visit.h"

namespace tarvance {

namespace {

const char* reason_meaning(uint8_t reason) {
  const Ending* e = ending_of(reason);
  return e != nullptr ? e->meaning : "the visit ends";
}

const char* area_code_words(AreaCodeStatus status) {
  switch (status) {
    case AreaCodeStatus::kListMissing: return "RNAreaCd.LST is missing";
    case AreaCodeStatus::kBadFirstLine: return "its first line is not a number";
    case AreaCodeStatus::kLocal: return "local";
    case AreaCodeStatus::kLongDistance: return "long distance (LD is off)";
    case AreaCodeStatus::kAllowed: return "long distance, listed";
    case AreaCodeStatus::kNotAllowed: return "long distance, not listed";
  }
  // Reached only by a value outside the enumerators above, as each of those returns from its case.
  return "";
}

// Keeps the order of `slots`, which is the order in which the ending says them. Slot numbers count
// from 1 to 20, since message_slot subtracts one to index the array; an empty vector gives an
// empty list.
Fact said(const Visit& v, const std::vector<int>& slots) {
  Fact list = Fact::list();
  for (int n : slots) {
    list.push(Fact::object().add("slot", n).add("text", Fact::text(v.message_slot(n))));
  }
  return list;
}

// Only describes the ending: terminate_visit is not called, so control comes back and the caller
// must stop the trace itself.
Fact ending(const Visit& v, uint8_t reason) {
  return Fact::object()
      .add("outcome", "ends")
      .add("reason", reason)
      .add("meaning", reason_meaning(reason))
      .add("says", said(v, slots_said_at(reason, v.settings)));
}

Fact limited_access(const Visit& v, int slot_before, uint8_t otherwise) {
  const Settings& s = v.settings;
  if (!limited_access_configured(s)) return ending(v, otherwise);
  std::vector<int> slots = slots_said_at(kReasonLimitedAccess, s);
  if (slot_before != 0) slots.insert(slots.begin(), slot_before);
  return Fact::object()
      .add("outcome", "limited access")
      .add("level", s.limited_level)
      .add("minutes", s.limited_minutes)
      .add("reason", kReasonLimitedAccess)
      .add("meaning", reason_meaning(kReasonLimitedAccess))
      .add("says", said(v, slots));
}

Fact callback(Visit& v, const Text& number, bool long_distance) {
  if (!dial_number_is_safe(number)) {
    return ending(v, kReasonCannotCallBack)
        .add("dials", Fact::text(number))
        .add("why", "not only dial characters");
  }
  v.state.long_distance = long_distance;
  const uint8_t reason = verified_reason(v);
  return Fact::object()
      .add("outcome", "callback")
      .add("dials", Fact::text(number))
      .add("level", v.settings.grant_level)
      .add("minutes", v.settings.grant_minutes)
      .add("reason", reason)
      .add("meaning", reason_meaning(reason))
      .add("says", said(v, slots_said_at(reason, v.settings)));
}

Fact menu(Visit& v) {
  Fact menu = Fact::list();
  for (uint8_t choice : {'A', 'B', 'C'}) {
    const Text number = number_to_dial(v.door, choice);
    Fact then;
    if (choice == 'A') {
      then = callback(v, number, false);
    } else {
      switch (long_distance_choice(v)) {
        case LongDistanceChoice::kCallback: then = callback(v, number, true); break;
        case LongDistanceChoice::kExchangeNotListed:
          then = limited_access(v, 5, kReasonCannotCallBack);
          break;
        case LongDistanceChoice::kNotAllowed:
          then = limited_access(v, 19, kReasonCannotCallBack);
          break;
      }
    }
    menu.push(Fact::object()
                  .add("choice", std::string(1, static_cast<char>(choice)))
                  .add("number", Fact::text(number))
                  .add("then", then));
  }
  return menu.push(Fact::object().add("choice", "D").add("then", ending(v, kReasonCallerQuit)));
}

}  // namespace

void trace_visit_path(Visit& v, Fact& path) {
  if (std::optional<ListEntry> bad = bad_number_entry(v)) {
    path.add("bad_number_list",
             Fact::object().add("line", bad->line).add("text", Fact::text(bad->text)));
    path.add("then", ending(v, kReasonBadNumber));
    return;
  }
  path.add("bad_number_list", Fact());
  const bool validated = caller_already_validated(v);
  path.add("level", Fact::object()
                        .add("current", v.door.current_level)
                        .add("SL", v.settings.grant_level)
                        .add("already_validated", validated));
  if (validated) {
    path.add("then", ending(v, kReasonAlreadyValidated));
    return;
  }
  std::optional<ListEntry> verified = verified_number_entry(v);
  path.add("duplicate_check", !v.settings.skip_duplicate_check);
  path.add("verified_list",
           verified
               ? Fact::object().add("line", verified->line).add("text", Fact::text(verified->text))
               : Fact());
  if (verified && !v.settings.skip_duplicate_check) {
    path.add("then", ending(v, kReasonAlreadyVerified));
    return;
  }
  const AreaCodeStatus status = area_code_status(v);
  path.add("area_code_list", area_code_words(status));
  switch (status) {
    case AreaCodeStatus::kListMissing:
      path.add("then", ending(v, kReasonAreaCodeListMissing));
      return;
    case AreaCodeStatus::kBadFirstLine: path.add("then", ending(v, kReasonAreaCodeListBad)); return;
    case AreaCodeStatus::kLocal: path.add("menu", menu(v)); return;
    case AreaCodeStatus::kAllowed:
      path.add("then", callback(v, number_to_dial(v.door, 'C'), true));
      return;
    case AreaCodeStatus::kNotAllowed:
      path.add("then", limited_access(v, 5, kReasonNumberNotCallable));
      return;
    case AreaCodeStatus::kLongDistance:
      path.add("then", limited_access(v, 0, kReasonNoLimitedAccess));
      return;
  }
}

}  // namespace tarvance
