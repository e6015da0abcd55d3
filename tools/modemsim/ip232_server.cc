// Implementation details: the modem's DCD and RI go to the door when the door connects and at
// every change, in the same stream as the data so the door sees them in the order they
// happened. The door leaving is DTR low, as tcpser takes it: a modem set to &D2 hangs up the
// call.

#include "tools/modemsim/ip232_server.h"

#include <string>

#include "host/ip232_line.h"

namespace tarvance::modemsim {

using ip232::kDcd;
using ip232::kDtr;
using ip232::kEscape;
using ip232::kRi;

Ip232Server::Ip232Server(std::unique_ptr<SocketStream> stream, SerialLine& modem,
                         std::function<void()> on_closed)
    : stream_(std::move(stream)), modem_(modem), on_closed_(std::move(on_closed)) {
  stream_->set_handlers([this](std::string_view bytes) { from_door(bytes); },
                        [this] {
                          modem_.set_dtr(false);
                          if (on_closed_) on_closed_();
                        });
  modem_.set_listener([this] { modem_ready(); });
  report_lines(true);
}

void Ip232Server::from_door(std::string_view bytes) {
  for (char c : bytes) {
    uint8_t b = static_cast<uint8_t>(c);
    if (escape_) {
      escape_ = false;
      if (b == kEscape) {
        modem_.send(b);
      } else {
        modem_.set_dtr((b & kDtr) != 0);
      }
    } else if (b == kEscape) {
      escape_ = true;
    } else {
      modem_.send(b);
    }
  }
}

void Ip232Server::modem_ready() {
  std::string out;
  uint8_t b;
  while (modem_.receive(b)) {
    out += static_cast<char>(b);
    if (b == kEscape) out += static_cast<char>(b);
  }
  if (!out.empty()) stream_->write(out);
  report_lines(false);
}

void Ip232Server::report_lines(bool always) {
  ModemLines l = modem_.modem_lines();
  if (!always && l.dcd == reported_.dcd && l.ri == reported_.ri) return;
  reported_ = l;
  char control[2] = {static_cast<char>(kEscape),
                     static_cast<char>((l.dcd ? kDcd : 0) | (l.ri ? kRi : 0))};
  stream_->write(std::string_view(control, 2));
}

}  // namespace tarvance::modemsim
