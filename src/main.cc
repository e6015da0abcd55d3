// The door as the BBS starts it: the virtual PC on the host's clock, the sysop's terminal (or
// none), one visit, and the exit code back to the BBS.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "control/installation_check.h"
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

  // The sysop's check of the installation: what the door would do here, with nothing dialled,
  // opened or written, and no screen.
  if (argc > 1 && std::string_view(argv[1]) == kCheckOption) {
    CheckRequest request;
    std::string error;
    if (!read_check_arguments({argv + 2, argv + argc}, request, error)) {
      std::fprintf(stderr, "tarvance: %s\n", error.c_str());
      return 2;
    }
    config.args = request.door_args;
    std::error_code no_directory;  // host paths the sysop can use as they stand
    if (auto here = std::filesystem::current_path(no_directory); !no_directory) {
      config.directory = here.string();
    }
    CheckResult check = check_installation(config, Settings::built_in(), request.phones);
    std::fputs((request.json ? check.report.json() : check.report.plain()).c_str(), stdout);
    return check.door_would_run ? 0 : 1;
  }

  RealClock clock;
  Pc pc(clock, std::move(config));
  int code;
  // The lines for the sysop alone go to standard error, where a BBS keeps its log. While the
  // sysop's screen is drawn on the terminal that standard error also writes to, they wait
  // until the screen is let go, so they neither tear the screen nor vanish with it.
  std::vector<std::string> held;
  {
    Terminal terminal(pc);
    bool hold = terminal.active() && isatty(STDERR_FILENO);
    pc.on_report = [&](std::string_view line) {
      if (hold) {
        held.emplace_back(line);
      } else {
        std::fprintf(stderr, "tarvance: %.*s\n", static_cast<int>(line.size()), line.data());
      }
    };
    code = run_tarvance(pc, Settings::built_in());
    if (terminal.active()) terminal.draw();
    pc.on_report = nullptr;
  }
  for (const std::string& line : held) std::fprintf(stderr, "tarvance: %s\n", line.c_str());
  if (const char* dump = std::getenv("TARVANCE_SCREEN_DUMP"); dump != nullptr && *dump != 0) {
    write_screen_dump(pc.memory, pc.video_bios, dump);
  }
  return code;
}
