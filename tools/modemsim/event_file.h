#pragma once
// The simulator's event file, for programs that measure the door: every byte each way and every
// change of a control line, one a line, stamped with the host's monotonic clock in microseconds
// (the clock every process on the machine shares), plus the moments the door connected and
// disconnected.
//
//   # tarvance-modemsim events: monotonic microseconds, what, value
//   81234567890 connect
//   81234571034 from 13
//   81234571120 to 27
//   81256012345 DTR 0
//   81279000123 disconnect

#include <cstdio>
#include <string>

#include "sim/line_transcript.h"

namespace tarvance::modemsim {

class EventFile {
 public:
  EventFile() = default;
  ~EventFile();
  EventFile(const EventFile&) = delete;
  EventFile& operator=(const EventFile&) = delete;

  /// Creates (or empties) the file and writes its heading; false with the reason in `error`.
  bool open(const std::string& path, std::string& error);
  void event(const LineEvent& e);
  /// A line "TIME WORD" (connect, disconnect).
  void mark(int64_t at_us, const char* word);
  void flush();

 private:
  std::FILE* file_ = nullptr;
};

}  // namespace tarvance::modemsim
