#pragma once
// Start-up: the exit handler, the screen, the data directory, the options, the temporary log,
// the message slots and the status fields.

namespace tarvance {

struct Visit;

void start_up(Visit& v);

}  // namespace tarvance
