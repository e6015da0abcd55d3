// The door as the BBS starts it: the virtual PC on the host's clock, the sysop's terminal (or
// none), one visit, and the exit code back to the BBS.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "control/program.h"
#include "control/settings.h"
#include "host/clock.h"
#include "pc/pc.h"
#include "terminal/screen_dump.h"
#include "terminal/terminal.h"

int main(int argc, char** argv) {
  using namespace tarvance;
  PcConfig config;
  config.args.assign(argv + 1, argv + argc);
  for (char** e = environ; *e != nullptr; ++e) config.environment.emplace_back(*e);
  if (const char* video = std::getenv("TARVANCE_VIDEO"); video != nullptr && *video != 0) {
    if (auto adapter = video_adapter_named(video)) {
      config.video = *adapter;
    } else {
      std::fprintf(stderr, "TARVANCE_VIDEO: no adapter named \"%s\"; using vga\n", video);
    }
  }
  config.com_lines = com_lines_from_environment([](const char* name) { return std::getenv(name); });

  RealClock clock;
  Pc pc(clock, std::move(config));
  int code;
  {
    Terminal terminal(pc);
    code = run_tarvance(pc, Settings::built_in());
    if (terminal.active()) terminal.draw();
  }
  // A serial line that could not be opened shows as "No hardware for port N" on the door's
  // screen; the host's reason goes to the sysop here.
  for (int port = 1; port <= 4; ++port) {
    if (!pc.serial.open_error(port).empty()) {
      std::fprintf(stderr, "tarvance: COM%d (%s): %s\n", port, pc.serial.line_name(port).c_str(),
                   pc.serial.open_error(port).c_str());
    }
  }
  if (const char* dump = std::getenv("TARVANCE_SCREEN_DUMP"); dump != nullptr && *dump != 0) {
    write_screen_dump(pc.memory, pc.video_bios, dump);
  }
  return code;
}
