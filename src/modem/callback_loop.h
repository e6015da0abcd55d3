#pragma once
// The loop that dials the caller back, reads the modem's result strings and acts on them.

namespace tarvance {

struct Visit;

/// Never returns: the program ends inside it.
void callback_loop(Visit& v);
void handle_incoming_call(Visit& v);
void handle_call_failure(Visit& v);

}  // namespace tarvance
