#include "control/start_up.h"

#include "control/termination.h"
#include "control/visit.h"
#include "display/status_panels.h"

namespace tarvance {

void start_up(Visit& v) {
  install_exit_handler(v);
  start_up_screen(v);
  create_status_fields(v);
}

}  // namespace tarvance
