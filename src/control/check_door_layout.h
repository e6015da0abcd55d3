#pragma once
// The door file's layout as the installation check sees it: how many lines it has against the
// layouts BBSes write (33 lines, SpitFire's; 32, Synchronet's, without line 33; 39, six more
// after line 33), and whether its lines stand where the door reads them. Lines that hold the
// same kind of value in every layout serve as landmarks: the TRUE/FALSE lines 10, 17, 18, 19
// and 21, and the caller's phone on line 31. When the landmarks after some line all stand a
// few lines off, lines were lost or gained there, and every field after it is read from the
// wrong line.

#include <string>
#include <vector>

#include "text/text.h"

namespace tarvance {

struct DoorFileLayout {
  enum class Kind {
    kKnown,         // 32, 33 or 39 lines, the landmarks in place
    kOtherCount,    // another count, the landmarks in place: the fields are read right
    kLinesMissing,  // fewer than 31 lines, the landmarks in place: the last fields are empty
    kShifted,       // the landmarks after a line stand off by `shift`
  } kind = Kind::kKnown;
  int lines = 0;
  /// kShifted: how many lines were gained (above 0) or lost (below 0), after which line (0:
  /// from the start) and before which.
  int shift = 0;
  int after_line = 0, before_line = 0;
  /// kShifted: where the landmarks were found ("line 19's TRUE/FALSE on line 18, ...").
  std::string evidence;
  /// The fields the door uses that are read from the wrong line, or that are missing: "the
  /// daily minutes (line 14), ..." .
  std::string fields;
};

/// The layout of the door file's `lines` (`lines[0]` is line 1).
DoorFileLayout door_file_layout(const std::vector<Text>& lines);

}  // namespace tarvance
