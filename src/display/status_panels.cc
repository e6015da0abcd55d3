// Until the window manager exists the whole screen is one console window and the status
// fields are not drawn.

#include "display/status_panels.h"

#include "control/visit.h"

namespace tarvance {

void display_start_up(Visit&) {}
void start_up_screen(Visit& v) {
  v.pc.console.set_attribute(0x02);
  v.pc.console.clear_window();
}
void create_status_fields(Visit&) {}
void open_visit_windows(Visit&) {}
void show_activity(Visit&, const Text&) {}
void show_activity_blinking(Visit&, const Text&) {}
void redraw_activity(Visit&) {}
void store_modem_result(Visit&, const Text&) {}
void show_modem_result(Visit&) {}
void clear_modem_result(Visit&) {}
void show_password_line(Visit&, const Text&) {}
void select_visit_window(Visit&, int) {}
void clear_current_window(Visit& v) { v.pc.console.clear_window(); }
void close_visit_windows(Visit&) {}

}  // namespace tarvance
