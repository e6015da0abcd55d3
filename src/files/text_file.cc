// Placeholder until the text-file layer is built: every open fails with "file not found".

#include "files/text_file.h"

#include "control/visit.h"

namespace tarvance {

void text_assign(Visit&, TextFile& f, const Text&) { f.assigned = true; }
void text_reset(Visit&, TextFile&, Io io) {
  if (io == Io::kChecked) run_time_error(2);
}
void text_rewrite(Visit&, TextFile&, Io io) {
  if (io == Io::kChecked) run_time_error(2);
}
void text_append(Visit&, TextFile&, Io io) {
  if (io == Io::kChecked) run_time_error(2);
}
Text text_read(Visit&, TextFile&, uint8_t, Io) { return Text(); }
void text_read_line_end(Visit&, TextFile&, Io) {}
Text text_read_line(Visit& v, TextFile& f, uint8_t max, Io io) {
  Text t = text_read(v, f, max, io);
  text_read_line_end(v, f, io);
  return t;
}
int32_t text_read_number(Visit&, TextFile&, Io) { return 0; }
bool text_eof(Visit&, TextFile&, Io) { return true; }
void text_write(Visit&, TextFile&, const Text&, Io) {}
void text_write(Visit&, TextFile&, int32_t, Io) {}
void text_write_line(Visit&, TextFile&, const Text&, Io) {}
void text_close(Visit&, TextFile&, Io) {}
void text_erase(Visit&, TextFile&, Io) {}
uint16_t io_result(Visit&) { return 2; }

}  // namespace tarvance
