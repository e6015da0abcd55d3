#include "control/program.h"

#include "control/start_up.h"
#include "dialogue/callback_loop.h"
#include "dialogue/introduction.h"
#include "display/status_panels.h"
#include "files/door_file.h"
#include "modem/modem_commands.h"
#include "visit/visit.h"

namespace tarvance {

void main_sequence(Visit& v) {
  display_start_up(v);
  start_up(v);
  read_door_file(v);
  run_introduction(v);
  hang_up(v);
  callback_loop(v);
  end_program(0);
}

int run_tarvance(Pc& pc, const Settings& settings) {
  Visit v(pc, settings);
  return run_program(pc, [&v] { main_sequence(v); });
}

}  // namespace tarvance
