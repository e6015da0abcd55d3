#include "dialogue/introduction.h"

#include "control/visit.h"

namespace tarvance {

void run_introduction(Visit&) {}

}  // namespace tarvance
