#pragma once
// The two ways the caller answers: a single Y or N, and a typed line. Both read keys through
// get_key, so the caller and the local keyboard answer alike, and both have time limits so that
// an absent caller cannot hold the line.

#include <cstdint>

#include "text/text.h"

namespace tarvance {

struct Visit;

/// The time limit of a question that warns once: the prompt is shown at construction; each
/// pass asks `ran_out_twice` after its key read. The first expiry warns the caller (two bells,
/// a blank line, "You have N seconds to respond, ...", the prompt again, a pause) and restarts
/// the limit; the second gives up.
class WarnedLimit {
 public:
  WarnedLimit(Visit& v, const Text& prompt, uint16_t limit_seconds, uint16_t pause_ms);
  bool ran_out_twice();
  /// When `ran_out_twice` next does something: the moment the running limit runs out, for
  /// get_key to sleep until.
  int64_t due_us() const;

 private:
  Visit& v_;
  Text prompt_;
  uint16_t limit_seconds_;
  uint16_t pause_ms_;
  bool warned_ = false;
  uint32_t timer_ = 0;
};

/// Shows the prompt (cut to 80 characters) and returns when the answer is Y. N, or no answer
/// after the limit has run out twice (61 whole seconds each), ends the visit (kReasonCallerQuit).
void ask_yes_no(Visit& v, const Text& prompt);
/// Reads a line ended by CR, upper-cased, of at most `max` characters. With echo, each
/// character shows as "*" on both sides. More than 30 whole seconds ends the visit (107).
Text input_line(Visit& v, uint8_t max, bool echo);
/// input_line with a limit of its own: more than `limit_seconds` whole seconds after `started`
/// (a tick count) writes `time_up` to the caller (when not empty) and ends the visit with
/// `reason`.
Text input_line_until(Visit& v, uint8_t max, bool echo, uint32_t started, uint16_t limit_seconds,
                      uint8_t reason, const Text& time_up);

}  // namespace tarvance
