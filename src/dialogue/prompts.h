#pragma once
// The two ways the caller answers: a single Y or N, and a typed line. Both read keys through
// get_key, so the caller and the local keyboard answer alike, and both have time limits so that
// an absent caller cannot hold the line.

#include <cstdint>

#include "text/text.h"

namespace tarvance {

struct Visit;

/// Shows the prompt (cut to 80 characters) and returns when the answer is Y. N, or no answer
/// after the limit has run out twice (61 whole seconds each), ends the visit with reason 2.
void ask_yes_no(Visit& v, const Text& prompt);
/// Reads a line ended by CR, upper-cased, of at most `max` characters. With echo, each
/// character shows as "*" on both sides. More than 30 whole seconds ends the visit (107).
Text input_line(Visit& v, uint8_t max, bool echo);

}  // namespace tarvance
