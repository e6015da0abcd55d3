#include "files/activity_log.h"

#include "control/visit.h"

namespace tarvance {

void open_temp_log(Visit&) {}
void log_write_line(Visit&, const Text&) {}
void merge_logs(Visit&) {}
bool temp_log_open(const Visit&) { return false; }
Text time_text(const Visit&) { return Text(); }
Text date_text(const Visit&) { return Text(); }

}  // namespace tarvance
