#include "control/door_file.h"

#include "control/visit.h"

namespace tarvance {

void read_door_file(Visit&) {}
void write_door_file(Visit&) {}

}  // namespace tarvance
