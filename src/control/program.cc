#include "control/program.h"

#include "control/start_up.h"
#include "control/termination.h"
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
  end_visit(v, DirectEnding::kCallbackLoopReturned);
}

int run_tarvance(Pc& pc, const Settings& settings) {
  Visit v(pc, settings);
  int code = run_program(pc, [&v] { main_sequence(v); });
  // Whatever ended it, the host's log gets one line that says so last.
  pc.report(ending_line(v, code));
  return code;
}

}  // namespace tarvance
