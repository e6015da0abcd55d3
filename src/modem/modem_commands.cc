#include "modem/modem_commands.h"

#include "control/visit.h"
#include "dialogue/console.h"

namespace tarvance {

void hang_up(Visit& v) {
  delay_ms(v, 270);
  delay_ms(v, 270);
}
void dial(Visit&, const Text&) {}
void dial_when_due(Visit&) {}

}  // namespace tarvance
