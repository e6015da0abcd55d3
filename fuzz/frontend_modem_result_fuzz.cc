// What a modem sends the front end in command mode, any bytes: gathered into lines and read as
// results and caller ID, the caller ID then written into a call's log line. Checked: every line
// is at most 80 printable characters; a caller ID number is nothing, a marker (O, P) or 1 to 20
// digits; a name at most 15 printable characters with no double quote and no blank at either
// end; a CONNECT speed at most nine digits; and the log line, read back by its quoting, gives
// the number and the name it was written from, whatever they hold.

#include <string>

#include "fuzz_target.h"
#include "tools/frontend/call_log.h"
#include "tools/frontend/modem_result.h"

namespace tarvance::fuzzing {
namespace {

using frontend::CallRecord;
using frontend::ModemResult;

bool printable(const std::string& s) {
  for (char c : s) {
    if (c < ' ' || c > '~') return false;
  }
  return true;
}

// The value of `field "..."` in a log line; the quoting is the log's own.
std::string quoted_after(const std::string& line, const std::string& field, bool& found) {
  const std::string start = field + " \"";
  size_t at = line.find(start);
  found = at != std::string::npos;
  if (!found) return "";
  at += start.size();
  return line.substr(at, line.find('"', at) - at);
}

void frontend_modem_result_one(const uint8_t* data, size_t size) {
  frontend::ResultLines lines;
  CallRecord call;
  call.connect = "CONNECT 2400";
  call.ending = "the caller hung up";
  for (size_t i = 0; i < size; ++i) {
    std::optional<std::string> line = lines.take(data[i]);
    if (!line) continue;
    FUZZ_CHECK(!line->empty() && line->size() <= frontend::ResultLines::kMaxLine);
    FUZZ_CHECK(printable(*line));
    ModemResult r = frontend::read_modem_result(*line);
    if (r.kind == ModemResult::Kind::kConnect) FUZZ_CHECK(r.speed <= 999999999u);
    if (r.kind == ModemResult::Kind::kCallerNumber) {
      const std::string& n = r.value;
      bool digits = !n.empty() && n.size() <= frontend::kMaxCallerNumber &&
                    n.find_first_not_of("0123456789") == std::string::npos;
      FUZZ_CHECK(n.empty() || n == "O" || n == "P" || digits);
      call.number = n;
    }
    if (r.kind == ModemResult::Kind::kCallerName) {
      const std::string& n = r.value;
      FUZZ_CHECK(n.size() <= frontend::kMaxCallerName && printable(n));
      FUZZ_CHECK(n.find('"') == std::string::npos);
      FUZZ_CHECK(n.empty() || (n.front() != ' ' && n.back() != ' '));
      call.name = n;
    }
  }
  const std::string logged = frontend::call_line(call);
  bool has_number = false, has_name = false;
  FUZZ_CHECK(quoted_after(logged, "call from number", has_number) == call.number);
  FUZZ_CHECK(has_number == !call.number.empty());
  // The name's field comes after the number's, whose digits or marker hold no "name \"".
  FUZZ_CHECK(quoted_after(logged, "name", has_name) == call.name);
  FUZZ_CHECK(has_name == !call.name.empty());
  FUZZ_CHECK(logged.ends_with("; ended: the caller hung up"));
}

}  // namespace
}  // namespace tarvance::fuzzing

TARVANCE_FUZZ_TARGET(frontend_modem_result, tarvance::fuzzing::frontend_modem_result_one)
