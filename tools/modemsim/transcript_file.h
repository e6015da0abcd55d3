#pragma once
// The simulator's transcript, written as the line runs: every byte each way and every change
// of DTR, DCD, CTS (and RTS and RI), each with its time in seconds from the door's connection,
// plus notes on what happened. One line per burst of bytes in one direction; a burst ends at a
// line feed, at any other event, or after a tenth of a second without bytes.
//
//   # tarvance-modemsim transcript, started 2024-05-01 14:03:07
//        0.000  DCD        on
//        0.004  from modem \r\n\x1B[2J
//       21.350  to modem   ATDT555-0123\r\n
//       21.351  DTR        off

#include <cstdint>
#include <cstdio>
#include <string>

#include "sim/line_transcript.h"

namespace tarvance {
class EventLoop;
}

namespace tarvance::modemsim {

class TranscriptFile {
 public:
  explicit TranscriptFile(EventLoop& loop) : loop_(loop) {}
  ~TranscriptFile();
  TranscriptFile(const TranscriptFile&) = delete;
  TranscriptFile& operator=(const TranscriptFile&) = delete;

  /// Creates (or empties) the file and writes its heading; false with the reason in `error`.
  bool open(const std::string& path, const std::string& heading, std::string& error);
  /// Times are written from this moment of the loop's clock on.
  void set_origin(int64_t at_us) { origin_us_ = at_us; }
  void event(const LineEvent& e);
  /// A line "# TEXT" at its time.
  void note(const std::string& text);
  /// Writes the burst in progress.
  void flush();

 private:
  void write_line(int64_t at_us, const char* what, const std::string& text);

  EventLoop& loop_;
  std::FILE* file_ = nullptr;
  int64_t origin_us_ = 0;
  bool in_burst_ = false;
  LineSignal burst_signal_ = LineSignal::kToModem;
  int64_t burst_start_us_ = 0, burst_last_us_ = 0;
  std::string burst_;
  uint64_t flush_timer_ = 0;
};

/// Opens a file the simulator writes (a transcript, the events, the port file's copy), made
/// afresh or emptied, and never through a symbolic link at `path`: a link planted there by
/// another user would have the simulator write where it points. Null with the reason in
/// `error`.
std::FILE* create_output_file(const std::string& path, std::string& error);

}  // namespace tarvance::modemsim
