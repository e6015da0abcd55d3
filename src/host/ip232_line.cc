// Implementation details: the protocol has no clear-to-send and no way to read DTR back, so
// CTS and DSR are always on and the UART finds DTR on. The door raises DTR at connect (the
// caller is on line; a drop would hang the caller up at once). Until the modem reports its
// carrier, the line reads as the host hands a door its line, carrier on. A lost connection is
// a lost carrier.

#include "host/ip232_line.h"

#include <string>

namespace tarvance {

std::unique_ptr<Ip232Line> Ip232Line::open(EventLoop& loop, std::string_view host_port,
                                           std::string& error) {
  std::unique_ptr<SocketStream> stream = SocketStream::connect(loop, host_port, error);
  if (!stream) return nullptr;
  return std::unique_ptr<Ip232Line>(new Ip232Line(std::move(stream)));
}

Ip232Line::Ip232Line(std::unique_ptr<SocketStream> stream)
    : SocketLine(std::move(stream), ModemLines{true, true, true, false},
                 ModemLines{false, true, true, false}) {
  set_dtr(true);
}

void Ip232Line::decode(std::string_view bytes) {
  for (char c : bytes) {
    uint8_t b = static_cast<uint8_t>(c);
    if (escape_) {
      escape_ = false;
      if (b == ip232::kEscape) {
        deliver(b);
      } else {
        ModemLines l = modem_lines();
        l.dcd = (b & ip232::kDcd) != 0;
        l.ri = (b & ip232::kRi) != 0;
        report_lines(l);
      }
    } else if (b == ip232::kEscape) {
      escape_ = true;
    } else {
      deliver(b);
    }
  }
}

void Ip232Line::send(uint8_t byte) { send_bytes(std::span<const uint8_t>(&byte, 1)); }

void Ip232Line::send_bytes(std::span<const uint8_t> bytes) {
  std::string data;
  data.reserve(bytes.size());
  for (uint8_t byte : bytes) {
    data += static_cast<char>(byte);
    if (byte == ip232::kEscape) data += static_cast<char>(byte);
  }
  socket().write(data);
}

void Ip232Line::set_dtr(bool on) {
  char data[2] = {static_cast<char>(ip232::kEscape), static_cast<char>(on ? ip232::kDtr : 0)};
  socket().write(std::string_view(data, 2));
}

}  // namespace tarvance
