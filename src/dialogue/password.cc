#include "dialogue/password.h"

#include "control/visit.h"

namespace tarvance {

void password_challenge(Visit&) { end_program(0); }
void show_success_screen(Visit&) {}

}  // namespace tarvance
