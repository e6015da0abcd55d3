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

namespace tarvance {

bool dial_number_is_safe(const Text& number) {
  for (int i = 1; i <= number.length(); ++i) {
    uint8_t c = number.at(i);
    bool ok = (c >= '0' && c <= '9') || c == '-' || c == ' ' || c == '(' || c == ')';
    if (!ok) return false;
  }
  return true;
}

}  // namespace tarvance
