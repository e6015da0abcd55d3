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
#include "control/program_options.h"
#include "host/clock.h"
#include "pc/pc.h"
#include "terminal/screen_dump.h"
#include "terminal/terminal.h"
#include "visit/settings.h"

namespace {

const char kUsage[] =
    "usage: tarvance [SL=n] [VT=n] [LD=Y] [MA=n MT=n]\n"
    "       tarvance --check [--json] [--connect] [--command \"LINE\"] [PHONE ...] [SL=n ...]\n"
    "       tarvance --help | --version\n"
    "\n"
    "TARVANCE, the callback verifier door. The BBS starts it for one newly logged-on caller,\n"
    "in the directory that holds SFDOORS.DAT (Synchronet: wherever it puts it), with the\n"
    "caller on line through the modem.\n"
    "\n"
    "Options (KEY=VALUE, letters in either case):\n"
    "  SL=n  security level given to a verified caller (default 10)\n"
    "  VT=n  daily minutes given to a verified caller (default 30)\n"
    "  LD=Y  call long-distance callers back (to the area codes in RNAreaCd.LST)\n"
    "  MA=n  security level given where no callback is made (limited access, with MT)\n"
    "  MT=n  daily minutes with limited access\n"
    "\n"
    "Settings file: tarvance.conf in RNFiles (or /etc/tarvance/), KEY = VALUE lines: COM1\n"
    "to COM4 (\"node 12: COM1 = ...\" for one node) and SL, VT, LD, MA, MT, which the command\n"
    "line overrides. See tarvance.conf(5).\n"
    "\n"
    "Environment:\n"
    "  RNFiles               directory of MESSAGES.TXT, the RN*.LST lists, the log and\n"
    "                        tarvance.conf\n"
    "  TARVANCE_COM1 to 4    the line of each COM port: a device path, rfc2217://HOST:PORT,\n"
    "                        ip232://HOST:PORT, or rfc2217+unix:PATH (a dial-up caller's\n"
    "                        modem from tarvance-frontend), over tarvance.conf's; unset or\n"
    "                        empty, the settings file's line, or no line\n"
    "  TARVANCE_HOST         the BBS that starts the door: spitfire or synchronet (the\n"
    "                        new level goes to MODUSER.DAT); unset, synchronet when SBBSNODE\n"
    "                        and SBBSCTRL are set, otherwise spitfire\n"
    "  TARVANCE_DOOR_FILE    the door file where the BBS put it (default SFDOORS.DAT here;\n"
    "                        Synchronet's is looked for in SBBSNODE, its temp/ and here)\n"
    "  TARVANCE_SESSION_SOCKET\n"
    "                        the caller's socket (Synchronet's %h), where a line from\n"
    "                        tarvance-frontend writes the front end's challenge\n"
    "  TARVANCE_DRIVE_x      the host directory of DOS drive x: in RNFiles\n"
    "  TARVANCE_VIDEO        the display adapter (vga, the default; vga50, ega, cga, mono...)\n"
    "  TARVANCE_SCREEN_DUMP  file that receives the last screen (and FILE.attr)\n"
    "\n"
    "Every ending the door chooses exits with 0, a broken installation too; the reason is on\n"
    "the local screen and standard error, whose last line names the ending. An argument that\n"
    "starts with - and is none of these options exits with 2.\n"
    "\n"
    "--check, run where the BBS runs the door with the door's command line, reports what the\n"
    "door would do there (its settings, files, line, message slots, and the visit of the door\n"
    "file's caller and of each PHONE given) and its problems, each with its id, file, line\n"
    "and fix, without dialling, opening the line or writing a file; --json gives the same as\n"
    "one JSON object, --connect also tries the line (opens the device or connects to the\n"
    "server), --command \"LINE\" checks the BBS's command line for the door (its length, %f).\n"
    "It exits with 0 when a caller could be verified, 3 when the door would run but verify\n"
    "nobody, 1 when it would stop at start. See tarvance(1).\n";

}  // namespace

int main(int argc, char** argv) {
  using namespace tarvance;
  // Both words are parameter errors on the door's own command line, so answering them changes
  // nothing that a BBS's command line does.
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == kHelpOption) {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (arg == kVersionOption) {
      const Settings built = Settings::built_in();
      std::printf("tarvance " TARVANCE_VERSION "\nbuilt-in switches:\n%s",
                  built_in_switch_lines(built.logging_enabled, built.skip_duplicate_check,
                                        built.dry_run, built.hang_up_after_upgrade)
                      .c_str());
      return 0;
    }
  }
  // No BBS passes the door an argument that starts with "-": it is the sysop trying an option.
  // The door's own "Command Line Parameter error" (exit code 0) stays for its KEY=VALUE ones.
  const bool checking = argc > 1 && std::string_view(argv[1]) == kCheckOption;
  if (auto hint = checking ? std::nullopt : unknown_option_hint({argv + 1, argv + argc})) {
    std::fprintf(stderr, "tarvance: %s\n\n%s", hint->c_str(), kUsage);
    return 2;
  }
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
  if (const char* socket = std::getenv(kSessionSocketVariable); socket != nullptr) {
    config.session_socket = socket;
  }

  // The sysop's check of the installation: what the door would do here, with nothing dialled,
  // opened or written, and no screen.
  if (checking) {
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
    CheckResult check = check_installation(config, Settings::built_in(), request.phones,
                                           request.command, request.connect);
    std::fputs((request.json ? check.report.json() : check.report.plain()).c_str(), stdout);
    return check.exit_status;
  }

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
