#pragma once
// SFDOORS.DAT: reading the caller's record, writing it back after an upgrade, and the
// text-to-number conversion.

#include <cstdint>

#include "text/text.h"

namespace tarvance {

struct Visit;

void read_door_file(Visit& v);
void write_door_file(Visit& v);

}  // namespace tarvance
