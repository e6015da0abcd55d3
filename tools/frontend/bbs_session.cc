// Implementation details: the front end offers BINARY and SGA both ways and takes the BBS's
// ECHO; it performs TERMINAL-SPEED for a BBS that asks (DO), answering each SEND with
// "IS speed,speed", and offers SEND-LOCATION (WILL) only with a location to give, sending it
// once the BBS agrees (DO). Every other option is refused, so the BBS falls back to asking the
// caller (a terminal type, a window size) as it does for any telnet client without them.
// Without BINARY toward the BBS a CR goes out as CR NUL, and without BINARY from it the NUL
// after a CR is dropped, as plain Telnet has them. The BBS's data bytes of one read reach the
// front end in one batch.

#include "tools/frontend/bbs_session.h"

namespace tarvance::frontend {

namespace {

bool we_may(uint8_t o) {
  return o == telnet::kBinary || o == telnet::kSga || o == telnet::kTerminalSpeed ||
         o == telnet::kSendLocation;
}
bool they_may(uint8_t o) { return o == telnet::kBinary || o == telnet::kSga || o == telnet::kEcho; }

}  // namespace

std::string BbsSession::Caller::location() const {
  if (number.empty() && name.empty()) return "";
  if (name.empty()) return number;
  if (number.empty()) return name;
  return number + " " + name;
}

BbsSession::BbsSession(std::unique_ptr<SocketStream> stream, Caller caller)
    : stream_(std::move(stream)),
      caller_(std::move(caller)),
      telnet_(
          TelnetConnection::Handlers{[this](std::string_view bytes) { stream_->write(bytes); },
                                     [this](uint8_t b) { data(b); },
                                     [this](std::string_view sb) { subnegotiation(sb); },
                                     [this] { options_changed(); }},
          [this](uint8_t o) {
            return we_may(o) && (o != telnet::kSendLocation || !caller_.location().empty());
          },
          they_may) {
  stream_->set_handlers(
      [this](std::string_view bytes) {
        telnet_.receive(bytes);
        if (batch_.empty()) return;
        std::string batch;
        batch.swap(batch_);
        if (on_data_) on_data_(batch);
      },
      [this] {
        if (on_closed_) on_closed_();
      });
  for (uint8_t o : {telnet::kBinary, telnet::kSga}) {
    telnet_.request_will(o);
    telnet_.request_do(o);
  }
  if (!caller_.location().empty()) telnet_.request_will(telnet::kSendLocation);
}

void BbsSession::set_handlers(std::function<void(std::string_view)> on_data,
                              std::function<void()> on_closed) {
  on_data_ = std::move(on_data);
  on_closed_ = std::move(on_closed);
}

void BbsSession::send(std::string_view bytes) {
  if (telnet_.we_will(telnet::kBinary)) {
    telnet_.send_data(bytes);
    return;
  }
  std::string plain;
  for (char c : bytes) {
    plain += c;
    if (c == '\r') plain += '\0';
  }
  telnet_.send_data(plain);
}

void BbsSession::data(uint8_t byte) {
  bool drop = byte == 0 && after_cr_ && !telnet_.they_will(telnet::kBinary);
  after_cr_ = byte == '\r';
  if (!drop) batch_ += static_cast<char>(byte);
}

void BbsSession::options_changed() {
  if (location_sent_ || !telnet_.we_will(telnet::kSendLocation)) return;
  location_sent_ = true;
  telnet_.send_subnegotiation(telnet::kSendLocation, caller_.location());
}

void BbsSession::subnegotiation(std::string_view sb) {
  if (sb.size() == 2 && static_cast<uint8_t>(sb[0]) == telnet::kTerminalSpeed &&
      static_cast<uint8_t>(sb[1]) == telnet::kSend &&
      telnet_.we_will(telnet::kTerminalSpeed)) {
    std::string speed = std::to_string(caller_.speed);
    std::string is(1, static_cast<char>(telnet::kIs));
    telnet_.send_subnegotiation(telnet::kTerminalSpeed, is + speed + "," + speed);
  }
}

}  // namespace tarvance::frontend
