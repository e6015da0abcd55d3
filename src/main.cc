// The door as the BBS starts it: the virtual PC on the host's clock, the sysop's terminal (or
// none), one visit, and the exit code back to the BBS.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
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
      std::fprintf(stderr, "tarvance: TARVANCE_VIDEO: no adapter named \"%s\"; using vga\n", video);
    }
  }
  config.com_lines = com_lines_from_environment([](const char* name) { return std::getenv(name); });

  RealClock clock;
  Pc pc(clock, std::move(config));
  int code;
  // The lines for the sysop alone go to standard error, where a BBS keeps its log. While the
  // sysop's screen is drawn on the terminal that standard error also writes to, they wait
  // until the screen is let go, so they neither tear the screen nor vanish with it.
  std::vector<std::string> held;
  bool hold = isatty(STDIN_FILENO) && isatty(STDOUT_FILENO) && isatty(STDERR_FILENO);
  auto release = [&] {
    for (const std::string& line : held) std::fprintf(stderr, "tarvance: %s\n", line.c_str());
    held.clear();
    hold = false;
  };
  pc.on_report = [&](std::string_view line) {
    if (hold) {
      held.emplace_back(line);
    } else {
      std::fprintf(stderr, "tarvance: %.*s\n", static_cast<int>(line.size()), line.data());
    }
  };
  {
    Terminal terminal(pc);
    if (!terminal.active()) release();
    code = run_tarvance(pc, Settings::built_in());
    if (terminal.active()) terminal.draw();
  }
  pc.on_report = nullptr;
  release();
  if (const char* dump = std::getenv("TARVANCE_SCREEN_DUMP"); dump != nullptr && *dump != 0) {
    write_screen_dump(pc.memory, pc.video_bios, dump);
  }
  return code;
}
