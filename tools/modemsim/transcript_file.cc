/*
 * Writes the line's events to a text file, gathering bytes of one direction into a burst that
 * becomes one line. event() extends the burst and sets a loop timer to end it after a silence.
 * Signal changes, notes and the destructor flush it first, which keeps the lines in order.
 */
#include "tools/modemsim/transcript_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "host/event_loop.h"

namespace tarvance::modemsim {

namespace {
constexpr int64_t kBurstGapUs = 100000;
}

std::FILE* create_output_file(const std::string& path, std::string& error) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
  std::FILE* file = fd < 0 ? nullptr : fdopen(fd, "w");
  if (file == nullptr) {
    // Built before close(), which could change errno.
    error = "cannot write " + path + ": " + std::strerror(errno);
    if (fd >= 0) close(fd);
  }
  return file;
}

TranscriptFile::~TranscriptFile() {
  flush();
  // The timer's callback holds `this`, so it must not outlive the object.
  if (flush_timer_ != 0) loop_.cancel_timer(flush_timer_);
  if (file_ != nullptr) std::fclose(file_);
}

bool TranscriptFile::open(const std::string& path, const std::string& heading, std::string& error) {
  file_ = create_output_file(path, error);
  if (file_ == nullptr) return false;
  std::fprintf(file_, "# %s\n", heading.c_str());
  std::fflush(file_);
  return true;
}

void TranscriptFile::write_line(int64_t at_us, const char* what, const std::string& text) {
  if (file_ == nullptr) return;
  std::fprintf(file_, "%10.3f  %-10s %s\n", (at_us - origin_us_) / 1e6, what, text.c_str());
  std::fflush(file_);
}

void TranscriptFile::flush() {
  if (!in_burst_) return;
  in_burst_ = false;
  write_line(burst_start_us_, signal_name(burst_signal_), printable_bytes(burst_));
  burst_.clear();
}

void TranscriptFile::event(const LineEvent& e) {
  bool is_byte = e.what == LineSignal::kToModem || e.what == LineSignal::kFromModem;
  // The limit is inclusive: a byte 100000 us after the last still joins the burst, one at 100001
  // starts another.
  bool same_burst = is_byte && e.what == burst_signal_ && e.at_us - burst_last_us_ <= kBurstGapUs;
  if (in_burst_ && !same_burst) {
    flush();
  }
  if (!is_byte) {
    write_line(e.at_us, signal_name(e.what), e.value ? "on" : "off");
    return;
  }
  if (!in_burst_) {
    in_burst_ = true;
    burst_signal_ = e.what;
    burst_start_us_ = e.at_us;
  }
  burst_ += static_cast<char>(e.value);
  burst_last_us_ = e.at_us;
  if (e.value == '\n') {
    flush();
    return;
  }
  // Each byte moves the deadline, so the timer runs out a tenth of a second after the last one. If
  // a line feed has already ended the burst, flush() finds nothing to do.
  if (flush_timer_ != 0) loop_.cancel_timer(flush_timer_);
  flush_timer_ = loop_.add_timer(e.at_us + kBurstGapUs, [this] {
    flush_timer_ = 0;
    flush();
  });
}

void TranscriptFile::note(const std::string& text) {
  flush();
  if (file_ == nullptr) return;
  std::fprintf(file_, "%10.3f  # %s\n", (loop_.now_us() - origin_us_) / 1e6, text.c_str());
  std::fflush(file_);
}

}  // namespace tarvance::modemsim
