#pragma once
// The lines of the sysop's lists that can never match, found as the door compares them: a line
// of RNBad.LST is the start of the phone as the BBS wrote it (its first 40 characters), or
// "***" and the local number in characters 5 to 12; a later line of RNAreaCd.LST is the
// caller's area code without leading zeros, or ALL (its first 3 characters); a line of
// RNExchng.LST is the caller's exchange, or ALL (its first 3). A number here is written
// AAA-EEE-NNNN, the form whose area code and exchange the door takes apart: a line that can
// match such a number is never named, however odd it looks.

#include <string>
#include <vector>

#include "text/text.h"

namespace tarvance {

/// A list's line that can never match.
struct ListLineFault {
  int line = 0;  // from 1
  Text text;     // the line as the file holds it
  /// What the door compares of it (RNAreaCd.LST and RNExchng.LST: its first three characters,
  /// upper-cased).
  std::string read;
  /// Why no number matches it (RNBad.LST), in words that follow "can never match: ".
  std::string why;
  /// The line as it was most probably meant; empty when no guess is sure.
  std::string meant;
};

/// The lines of RNBad.LST (`lines[0]` is line 1) that bar no number written AAA-EEE-NNNN.
std::vector<ListLineFault> bad_list_faults(const std::vector<Text>& lines);
/// The lines of RNAreaCd.LST after its first that match no area code, nor ALL.
std::vector<ListLineFault> area_code_list_faults(const std::vector<Text>& lines);
/// The lines of RNExchng.LST that match no exchange of three digits, nor ALL.
std::vector<ListLineFault> exchange_list_faults(const std::vector<Text>& lines);

/// What the first line of RNAreaCd.LST, the BBS's own area code, makes of local callers.
struct AreaCodeFirstLine {
  enum class Kind {
    kFine,            // three digits, and no digit after them
    kComment,         // it begins with ";": every caller is local
    kNotANumber,      // its first three characters are no number: every visit stops
    kNotThreeDigits,  // a number, but not the three digits of an area code
  } kind = Kind::kFine;
  std::string read;  // its first three characters, as the door reads them
  int code = 0;      // the number the door makes of them
  std::string meant;
};

AreaCodeFirstLine area_code_first_line(const Text& line);

}  // namespace tarvance
