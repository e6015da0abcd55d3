#pragma once
// The phone at the far end of the simulated GSM modem, as a file a person or a test reads:
// one line for each text it receives, written whole as it arrives.
//
//   2024-05-01 14:03:09 +14155550123 Your code is 481592
//
// The date and time are local; the number is as the message addressed it; the rest of the
// line is the text in UTF-8, with CR, LF, the backslash and other control characters written
// as \r, \n, \\ and \xHH so that one text stays one line.

#include <string>

#include "sim/gsm_modem.h"

namespace tarvance::modemsim {

class PhoneFile {
 public:
  PhoneFile() = default;
  ~PhoneFile();
  PhoneFile(const PhoneFile&) = delete;
  PhoneFile& operator=(const PhoneFile&) = delete;

  /// Creates (or empties) the file, readable by its owner only, never through a symbolic
  /// link; false with the reason in `error`.
  bool open(const std::string& path, std::string& error);
  /// Adds the text's line (nothing when no file is open).
  void received(const PhoneText& text);

  /// The text as the file's line shows it.
  static std::string line_text(const std::string& text);

 private:
  int fd_ = -1;
};

}  // namespace tarvance::modemsim
