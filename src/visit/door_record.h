#pragma once
// The caller's record as the BBS host hands it over in SFDOORS.DAT: one member per line, in
// file order, plus the values the program derives from it.

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "text/text.h"

namespace tarvance {

struct DoorRecord {
  int16_t line1 = 0;        // user number
  Text caller_name;         // 40
  Text caller_password;     // 14
  Text line4;               // 30, first name
  int32_t line5 = 0;        // port rate
  uint8_t com_port = 0;
  int16_t line7 = 0;        // minutes left
  int32_t line8 = 0;        // time of day in seconds
  Text line9;               // 40, BBS directory
  Text line10;              // 5, ANSI flag
  int16_t current_level = 0;
  int32_t line12 = 0;
  int32_t line13 = 0;
  int16_t daily_minutes = 0;
  int32_t mark_seconds = 0;
  int32_t adjust_seconds = 0;
  Text line17, line18, line19;  // 5 each
  int32_t baud_rate = 0;
  Text line21;              // 5
  int16_t line22 = 0, line23 = 0, line24 = 0;
  uint8_t line25 = 0, line26 = 0;
  int32_t line27 = 0, line28 = 0, line29 = 0, line30 = 0;
  Text caller_phone;        // 20
  Text line32;              // 30
  int32_t line33 = 0;

  // Not in the file.
  int16_t new_level = 0;    // written to line 11 on rewriting
  int16_t area_code = 0;    // from characters 1 to 3 of caller_phone
  Text exchange;            // characters 5 to 7 of caller_phone

  // What the host wrote beyond what the fields hold, so that the file goes back whole.
  /// Line N as read, written back in place of its field: a by-position number line that is
  /// not a number or does not fit its width (the field is then 0), and a text line longer
  /// than its field's maximum. Index 0 is not used.
  std::array<std::optional<Text>, 34> as_read;
  /// The lines after the 33rd, as read (some hosts write 39).
  std::vector<Text> extra_lines;
};

}  // namespace tarvance
