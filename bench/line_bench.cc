// A long text to the caller through the door's own console and serial driver, on the host's
// clock, over the line named on the command line (an rfc2217:// URL of the modem simulator):
//
//   tarvance_line_bench URL SPEED BYTES
//
// sends BYTES bytes (lines of 78 characters and CR LF) at SPEED bit/s and ends once the last
// has left the UART. The far end's record of when each byte arrived gives the line's
// throughput.

#include <cstdio>
#include <cstdlib>
#include <string>

#include "control/termination.h"
#include "host/clock.h"
#include "modem/com_driver.h"
#include "modem/console_output.h"
#include "pc/pc.h"
#include "visit/settings.h"
#include "visit/visit.h"

int main(int argc, char** argv) {
  using namespace tarvance;
  if (argc != 4) {
    std::fprintf(stderr, "usage: tarvance_line_bench URL SPEED BYTES\n");
    return 2;
  }
  const int32_t speed = std::atoi(argv[2]);
  const long bytes = std::atol(argv[3]);
  PcConfig config;
  config.com_lines[0] = argv[1];
  config.catch_signals = false;
  RealClock clock;
  Pc pc(clock, std::move(config));
  Settings settings = Settings::built_in();
  settings.dry_run = false;
  Visit v(pc, settings);
  int code = run_program(pc, [&] {
    install_exit_handler(v);
    open_modem_port(v, 1, speed);
    if (!v.com.installed)
      end_program(1);
    const Text line("The quick brown fox jumps over the lazy dog; 0123456789 (the long text) ..");
    std::string text = line.str();
    text.resize(78, '.');
    for (long sent = 0; sent < bytes; sent += 80)
      console_write_line(v, Text(text));
    end_program(0);
  });
  if (code != 0)
    std::fprintf(stderr, "tarvance_line_bench: no line at %s\n", argv[1]);
  return code;
}
