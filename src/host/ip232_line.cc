// Implementation details: the protocol has no clear-to-send and no way to read DTR back, so
// CTS and DSR are always on and the UART finds DTR on. The door raises DTR at connect (the
// caller is on line; a drop would hang the caller up at once). Until the modem reports its
// carrier, the line reads as the host hands a door its line, carrier on. A lost connection is
// a lost carrier.

#include "host/ip232_line.h"

namespace tarvance {

namespace {
constexpr size_t kMaxReceived = 64 * 1024;
constexpr size_t kMaxQueuedOut = 256;
}  // namespace

std::unique_ptr<Ip232Line> Ip232Line::open(EventLoop& loop, std::string_view host_port,
                                           std::string& error) {
  std::unique_ptr<SocketStream> stream = SocketStream::connect(loop, host_port, error);
  if (!stream) return nullptr;
  return std::unique_ptr<Ip232Line>(new Ip232Line(std::move(stream)));
}

Ip232Line::Ip232Line(std::unique_ptr<SocketStream> stream) : stream_(std::move(stream)) {
  lines_ = ModemLines{true, true, true, false};
  stream_->set_handlers([this](std::string_view bytes) { on_data(bytes); },
                        [this] { on_closed(); });
  set_dtr(true);
}

void Ip232Line::on_data(std::string_view bytes) {
  bool changed = false;
  for (char c : bytes) {
    uint8_t b = static_cast<uint8_t>(c);
    if (escape_) {
      escape_ = false;
      if (b == ip232::kEscape) {
        received_.push_back(b);
        changed = true;
      } else {
        ModemLines l = lines_;
        l.dcd = (b & ip232::kDcd) != 0;
        l.ri = (b & ip232::kRi) != 0;
        if (!(l == lines_)) {
          lines_ = l;
          changed = true;
        }
      }
    } else if (b == ip232::kEscape) {
      escape_ = true;
    } else {
      received_.push_back(b);
      changed = true;
    }
  }
  if (received_.size() > kMaxReceived) stream_->pause_reading(true);
  if (changed) notify();
}

void Ip232Line::on_closed() {
  lines_.dcd = false;
  lines_.ri = false;
  notify();
}

bool Ip232Line::receive(uint8_t& byte) {
  if (received_.empty()) return false;
  byte = received_.front();
  received_.pop_front();
  if (received_.size() == kMaxReceived / 4) stream_->pause_reading(false);
  return true;
}

bool Ip232Line::ready_to_send() { return stream_->queued() < kMaxQueuedOut; }

void Ip232Line::send(uint8_t byte) {
  char data[2] = {static_cast<char>(byte), static_cast<char>(byte)};
  stream_->write(std::string_view(data, byte == ip232::kEscape ? 2 : 1));
}

void Ip232Line::set_dtr(bool on) {
  char data[2] = {static_cast<char>(ip232::kEscape), static_cast<char>(on ? ip232::kDtr : 0)};
  stream_->write(std::string_view(data, 2));
}

}  // namespace tarvance
