#pragma once
// The program-wide state of one visit, owned by one object built by run_tarvance (in main or in
// a test) and passed to every routine: the settings and the settings file, the door record, the
// visit's own state, the serial driver, the display and the files.

#include <array>
#include <cstdint>
#include <functional>

#include "display/display.h"
#include "files/file_state.h"
#include "modem/com_driver_state.h"
#include "pc/pc.h"
#include "text/text.h"
#include "visit/door_record.h"
#include "visit/endings.h"
#include "visit/host_setting.h"
#include "visit/settings.h"
#include "visit/settings_file.h"

namespace tarvance {

/// Where get_key stands in an escape sequence from the caller's terminal (an arrow key sends
/// ESC [ A, a function key ESC O P).
enum class KeySequence {
  kNone,
  kEscape,  // ESC came last
  kCsi,     // ESC [ and any parameter bytes: the sequence ends with its final byte
  kSs3,     // ESC O: one byte more ends it
};

/// What the introduction, the dial menu, the callback loop and the password challenge share.
struct VisitState {
  bool long_distance = false;
  Text dial_number;            // at most 20 characters
  bool redial_pending = true;
  uint32_t redial_timer = 0;
  uint8_t attempt_count = 0;
  bool no_answer = false;
  uint8_t password_tries = 1;
  Text modem_result_text;      // at most 20 characters
  bool awaiting_result = false;  // a dial is out and no result has been acted on
  uint32_t result_timer = 0;     // started when that dial's waits were over
  /// The caller is on the line: a lost carrier ends the visit (from the introduction to the
  /// click, and from the callback's connection to the end).
  bool carrier_watched = false;
  /// The callback connected: the line is the door's own call.
  bool called_back = false;
  /// The caller is on the BBS's connection (host/session_line.h), not on a modem line: the
  /// number is proved by a one-time code, and the host ends the session, not a hang-up.
  bool on_connection = false;
  KeySequence key_sequence = KeySequence::kNone;
};

struct Visit {
  Visit(Pc& pc_in, const Settings& settings_in) : pc(pc_in), settings(settings_in) {}
  Visit(const Visit&) = delete;
  Visit& operator=(const Visit&) = delete;

  Pc& pc;
  Settings settings;
  SettingsFile settings_file;
  HostSetting host;
  DoorRecord door;
  VisitState state;
  ComDriver com;
  Display display;
  FileState files;
  Text data_dir;                         // empty, or ending in a backslash; at most 60
  std::array<Text, 20> message_slots;    // slot N is message_slots[N - 1]
  std::function<void()> previous_exit_proc;
  /// How the visit ended, once it has (standard error names it at the end).
  ChosenEnding ending;

  const Text& message_slot(int n) const { return message_slots[n - 1]; }
};

}  // namespace tarvance
