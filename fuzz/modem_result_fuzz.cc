// The modem's result lines as the callback loop assembles them, key by key from any bytes:
// printable characters build a line of at most 20, CR looks it up and empties it, and every
// other byte is ignored. Each action is checked against the result table looked up afresh,
// and the Modem Result field is stored and shown as the loop does it.

#include <string>

#include "dialogue/callback_loop.h"
#include "display/status_panels.h"
#include "fuzz_pc.h"
#include "fuzz_target.h"
#include "text/text_helpers.h"

namespace tarvance::fuzzing {
namespace {

ResultAction expected_action(std::string result) {
  const std::string table = kResultTable.str();
  if (result.find("CONNECT") != std::string::npos) result = "CONNECT";
  if (result == "5" || result == "10") result = "CONNECT";
  size_t at = result.empty() ? std::string::npos : table.find(result);
  switch (at == std::string::npos ? 0 : at + 1) {
    case 4:
    case 11:
      return ResultAction::kConnect;
    case 12:
    case 16:
      return ResultAction::kIncomingCall;
    case 17:
    case 27:
      return ResultAction::kNoCarrier;
    case 28:
    case 33:
      return ResultAction::kError;
    case 42:
    case 46:
      return ResultAction::kBusy;
    default:
      return ResultAction::kNothing;
  }
}

// The callback loop's screen, set up once: the caller panel with its Modem Result field. Each
// input then starts, as the loop does, from an empty result line.
Visit& prepared_visit() {
  static Visit* v = [] {
    Pc& pc = fuzz_pc().boot();
    auto* visit = new Visit(pc, Settings());
    display_start_up(*visit);
    start_up_screen(*visit);
    create_status_fields(*visit);
    visit->door.caller_name = "JOHN SMITH";
    visit->door.caller_phone = "415-555-0123";
    open_visit_windows(*visit);
    return visit;
  }();
  return *v;
}

void modem_result_one(const uint8_t* data, size_t size) {
  Visit& v = prepared_visit();
  v.state.modem_result_text = Text();
  std::string line;
  for (size_t i = 0; i < size; ++i) {
    uint8_t key = data[i];
    std::optional<ResultAction> action = collect_result_key(v, key);
    if (key == kCr) {
      FUZZ_CHECK(action.has_value() && *action == expected_action(line));
      line.clear();
    } else {
      FUZZ_CHECK(!action.has_value());
      if (key >= 32 && key <= 126 && line.size() < 20) line += static_cast<char>(key);
    }
    FUZZ_CHECK(v.state.modem_result_text.str() == line);
    store_modem_result(v, copy_text(" " + v.state.modem_result_text + " ", 1, 80));
  }
}

}  // namespace
}  // namespace tarvance::fuzzing

TARVANCE_FUZZ_TARGET(modem_result, tarvance::fuzzing::modem_result_one)
