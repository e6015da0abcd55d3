/*
 * The text conversion here reports position 1 and gives 0 whatever its input, and the two record
 * functions leave the visit unchanged.
 */
#include "control/door_file.h"

#include "control/visit.h"

namespace tarvance {

void read_door_file(Visit&) {}
void write_door_file(Visit&) {}

}  // namespace tarvance

namespace tarvance {

int32_t text_to_number(const Text&, uint16_t& conversion_error) {
  conversion_error = 1;
  return 0;
}

}  // namespace tarvance
