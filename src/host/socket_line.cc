// Implementation details: the UART hears of a batch from the socket once it has been decoded,
// and only when it brought data or changed the modem lines. Beyond kMaxReceived bytes waiting
// the socket is no longer read (TCP holds the far end back; nothing is lost), and reading
// resumes once only a quarter of that still waits. A lost connection is a lost carrier, told to
// the UART at once.

#include "host/socket_line.h"

#include "host/secret_wipe.h"

namespace tarvance {

namespace {
constexpr size_t kMaxReceived = 64 * 1024;  // stop reading the socket beyond this
constexpr size_t kMaxQueuedOut = 256;       // the socket takes bytes about this fast
}  // namespace

SocketLine::SocketLine(std::unique_ptr<SocketStream> stream, const ModemLines& until_reported,
                       const ModemLines& when_lost)
    : stream_(std::move(stream)), lines_(until_reported), when_lost_(when_lost) {
  stream_->set_handlers([this](std::string_view bytes) { on_data(bytes); },
                        [this] { on_closed(); });
}

void SocketLine::deliver(uint8_t byte) {
  received_.push_back(byte);
  changed_ = true;
}

void SocketLine::report_lines(const ModemLines& lines) {
  reported_ = true;
  if (lines == lines_) return;
  lines_ = lines;
  changed_ = true;
}

void SocketLine::on_data(std::string_view bytes) {
  decode(bytes);
  if (received_.size() > kMaxReceived) stream_->pause_reading(true);
  if (changed_) {
    changed_ = false;
    notify();
  }
}

void SocketLine::on_closed() {
  lines_ = when_lost_;
  notify();
}

bool SocketLine::receive(uint8_t& byte) {
  if (received_.empty()) return false;
  byte = received_.front();
  received_.front() = 0;  // a freed slot keeps nothing the caller typed (a password)
  received_.pop_front();
  if (received_.size() == kMaxReceived / 4) stream_->pause_reading(false);
  return true;
}

SocketLine::~SocketLine() { secret_wipe_each(received_); }

bool SocketLine::ready_to_send() { return stream_->queued() < kMaxQueuedOut; }

}  // namespace tarvance
