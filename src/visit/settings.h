#pragma once
// The program's configuration: five values from the command line (or the settings file), four
// built-in switches, and where the BBS-wide settings file lies.

#include <cstdint>

#include "text/text.h"

namespace tarvance {

struct Settings {
  int16_t grant_level = 10;        // SL
  int16_t grant_minutes = 30;      // VT
  bool allow_long_distance = false;  // LD
  int16_t limited_level = 0;       // MA; above 0 turns limited access on
  int16_t limited_minutes = 0;     // MT
  // Built-in switches, fixed when the program is built.
  bool logging_enabled = false;
  bool skip_duplicate_check = true;
  bool dry_run = false;
  bool hang_up_after_upgrade = false;
  /// The settings file read when the data directory holds none, as the DOS file services name
  /// it (tests point it elsewhere).
  Text system_settings_file{"/etc/tarvance/tarvance.conf"};

  /// The settings before the command line is read, with the switches this program was built
  /// with.
  static Settings built_in() {
    Settings s;
    s.logging_enabled = TARVANCE_LOGGING;
    s.skip_duplicate_check = TARVANCE_SKIP_DUPLICATE_CHECK;
    s.dry_run = TARVANCE_DRY_RUN;
    s.hang_up_after_upgrade = TARVANCE_HANG_UP_AFTER_UPGRADE;
    return s;
  }
};

}  // namespace tarvance
