#include "modem/callback_loop.h"

#include "control/visit.h"

namespace tarvance {

void callback_loop(Visit&) {}
void handle_incoming_call(Visit&) {}
void handle_call_failure(Visit&) {}

}  // namespace tarvance
