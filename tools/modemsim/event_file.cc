// Implementation details: the file is written through stdio's buffer (a byte at 115200 bit/s
// comes every 87 microseconds) and flushed at each mark and at the end.

#include "tools/modemsim/event_file.h"

#include "tools/modemsim/transcript_file.h"

namespace tarvance::modemsim {

namespace {

const char* word_for(LineSignal s) {
  switch (s) {
    case LineSignal::kToModem: return "to";
    case LineSignal::kFromModem: return "from";
    case LineSignal::kDtr: return "DTR";
    case LineSignal::kRts: return "RTS";
    case LineSignal::kDcd: return "DCD";
    case LineSignal::kCts: return "CTS";
    case LineSignal::kRi: return "RI";
  }
  return "?";
}

}  // namespace

EventFile::~EventFile() {
  if (file_ != nullptr) std::fclose(file_);
}

bool EventFile::open(const std::string& path, std::string& error) {
  file_ = create_output_file(path, error);
  if (file_ == nullptr) return false;
  std::fprintf(file_, "# tarvance-modemsim events: monotonic microseconds, what, value\n");
  flush();
  return true;
}

void EventFile::event(const LineEvent& e) {
  if (file_ == nullptr) return;
  std::fprintf(file_, "%lld %s %u\n", static_cast<long long>(e.at_us), word_for(e.what),
               static_cast<unsigned>(e.value));
}

void EventFile::mark(int64_t at_us, const char* word) {
  if (file_ == nullptr) return;
  std::fprintf(file_, "%lld %s\n", static_cast<long long>(at_us), word);
  flush();
}

void EventFile::flush() {
  if (file_ != nullptr) std::fflush(file_);
}

}  // namespace tarvance::modemsim
