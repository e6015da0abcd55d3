// Implementation details: the client asks for BINARY and SGA both ways and for COM-PORT-OPTION
// both ways (a server may agree to one direction only, which is enough). Each option's state
// is kept per direction with a "requested" flag, and a request is answered only when it
// changes that state, so negotiation cannot loop; options we do not support are refused.
// COM-PORT commands wait until the server has agreed to the option, then go out in order.
// Nothing waits for the server's answers: real servers leave some unanswered (SET-CONTROL on
// a pty, the mask commands), so the line keeps the last modem state the server reported.
// Until a report comes, the modem lines read as the host hands a door its line: carrier and
// clear-to-send on. A lost connection is a lost carrier; CTS stays on so that nothing waits
// for a line that has gone, and further bytes are dropped. Data goes as it stands (only IAC
// doubled), even before BINARY is agreed: RFC 2217 servers pass the stream through unchanged,
// and one that got the CR NUL of plain Telnet would hand the NUL to the modem.

#include "platform/rfc2217_line.h"

#include "platform/event_loop.h"

namespace tarvance {

namespace {

constexpr size_t kMaxReceived = 64 * 1024;  // stop reading the socket beyond this
constexpr size_t kMaxQueuedOut = 256;       // the socket takes bytes about this fast

// Modem-state bits the door wants reported: the four lines and the DCD and CTS changes.
constexpr uint8_t kModemStateMask = comport::kModemDcd | comport::kModemRi | comport::kModemDsr |
                                    comport::kModemCts | comport::kModemDeltaDcd |
                                    comport::kModemDeltaCts;

bool supported(uint8_t option) {
  return option == telnet::kBinary || option == telnet::kSga || option == telnet::kComPort;
}

}  // namespace

std::unique_ptr<Rfc2217Line> Rfc2217Line::open(EventLoop& loop, std::string_view host_port,
                                               std::string& error) {
  std::unique_ptr<SocketStream> stream = SocketStream::connect(loop, host_port, error);
  if (!stream) return nullptr;
  return over(std::move(stream));
}

std::unique_ptr<Rfc2217Line> Rfc2217Line::over(std::unique_ptr<SocketStream> stream) {
  return std::unique_ptr<Rfc2217Line>(new Rfc2217Line(std::move(stream)));
}

Rfc2217Line::Rfc2217Line(std::unique_ptr<SocketStream> stream) : stream_(std::move(stream)) {
  lines_ = ModemLines{true, true, true, false};
  stream_->set_handlers([this](std::string_view bytes) { on_data(bytes); },
                        [this] { on_closed(); });
  for (uint8_t option : {telnet::kBinary, telnet::kSga, telnet::kComPort}) {
    send_option(telnet::kWill, option);
    send_option(telnet::kDo, option);
  }
  // The caller is on line: DTR and RTS stay on, as the UART finds them.
  send_command(comport::kSetModemStateMask, std::string(1, static_cast<char>(kModemStateMask)));
  send_command(comport::kSetControl, std::string(1, static_cast<char>(comport::kControlDtrOn)));
  send_command(comport::kSetControl, std::string(1, static_cast<char>(comport::kControlRtsOn)));
  send_command(comport::kNotifyModemState, "");  // asks for the current state
}

void Rfc2217Line::send_option(uint8_t verb, uint8_t option) {
  if (verb == telnet::kWill) requested_will_[option] = true;
  if (verb == telnet::kDo) requested_do_[option] = true;
  char frame[3] = {static_cast<char>(telnet::kIac), static_cast<char>(verb),
                   static_cast<char>(option)};
  stream_->write(std::string_view(frame, 3));
}

void Rfc2217Line::send_command(uint8_t command, std::string_view value) {
  std::string frame;
  frame += static_cast<char>(telnet::kIac);
  frame += static_cast<char>(telnet::kSb);
  frame += static_cast<char>(telnet::kComPort);
  frame += static_cast<char>(command);
  for (char c : value) {
    frame += c;
    if (static_cast<uint8_t>(c) == telnet::kIac) frame += c;
  }
  frame += static_cast<char>(telnet::kIac);
  frame += static_cast<char>(telnet::kSe);
  if (com_port_agreed_) {
    stream_->write(frame);
  } else {
    pending_commands_ += frame;
  }
}

void Rfc2217Line::negotiate(uint8_t verb, uint8_t option) {
  switch (verb) {
    case telnet::kDo:
      if (!supported(option)) {
        send_option(telnet::kWont, option);
      } else if (!we_will_[option]) {
        we_will_[option] = true;
        if (!requested_will_[option]) send_option(telnet::kWill, option);
      }
      requested_will_[option] = false;
      break;
    case telnet::kDont:
      if (we_will_[option]) {
        we_will_[option] = false;
        if (!requested_will_[option]) send_option(telnet::kWont, option);
      }
      requested_will_[option] = false;
      break;
    case telnet::kWill:
      if (!supported(option)) {
        send_option(telnet::kDont, option);
      } else if (!they_will_[option]) {
        they_will_[option] = true;
        if (!requested_do_[option]) send_option(telnet::kDo, option);
      }
      requested_do_[option] = false;
      break;
    case telnet::kWont:
      if (they_will_[option]) {
        they_will_[option] = false;
        if (!requested_do_[option]) send_option(telnet::kDont, option);
      }
      requested_do_[option] = false;
      break;
  }
  if (!com_port_agreed_ && (we_will_[telnet::kComPort] || they_will_[telnet::kComPort])) {
    com_port_agreed_ = true;
    stream_->write(pending_commands_);
    pending_commands_.clear();
  }
}

void Rfc2217Line::subnegotiation(const std::string& sb) {
  if (sb.size() < 2 || static_cast<uint8_t>(sb[0]) != telnet::kComPort) return;
  uint8_t command = static_cast<uint8_t>(sb[1]);
  if (command == comport::kServerOffset + comport::kNotifyModemState && sb.size() >= 3) {
    uint8_t state = static_cast<uint8_t>(sb[2]);
    ModemLines l{(state & comport::kModemDcd) != 0, (state & comport::kModemCts) != 0,
                 (state & comport::kModemDsr) != 0, (state & comport::kModemRi) != 0};
    if (!(l == lines_)) {
      lines_ = l;
      line_changed_ = true;
    }
  }
}

void Rfc2217Line::on_data(std::string_view bytes) {
  size_t before = received_.size();
  for (char c : bytes) {
    uint8_t b = static_cast<uint8_t>(c);
    switch (parse_) {
      case Parse::kData:
        if (b == telnet::kIac) {
          parse_ = Parse::kIac;
        } else {
          received_.push_back(b);
        }
        break;
      case Parse::kIac:
        parse_ = Parse::kData;
        if (b == telnet::kIac) {
          received_.push_back(b);
        } else if (b == telnet::kSb) {
          sb_.clear();
          parse_ = Parse::kSb;
        } else if (b >= telnet::kWill) {
          verb_ = b;
          parse_ = Parse::kVerb;
        }  // other commands (NOP, GA, a stray SE) carry nothing for a serial line
        break;
      case Parse::kVerb:
        negotiate(verb_, b);
        parse_ = Parse::kData;
        break;
      case Parse::kSb:
        if (b == telnet::kIac) {
          parse_ = Parse::kSbIac;
        } else {
          sb_ += static_cast<char>(b);
        }
        break;
      case Parse::kSbIac:
        if (b == telnet::kIac) {
          sb_ += static_cast<char>(b);
          parse_ = Parse::kSb;
        } else {
          if (b == telnet::kSe) subnegotiation(sb_);
          parse_ = Parse::kData;
        }
        break;
    }
  }
  if (received_.size() > kMaxReceived) stream_->pause_reading(true);
  if (received_.size() != before || line_changed_) {
    line_changed_ = false;
    notify();
  }
}

void Rfc2217Line::on_closed() {
  lines_ = ModemLines{false, true, false, false};
  notify();
}

bool Rfc2217Line::receive(uint8_t& byte) {
  if (received_.empty()) return false;
  byte = received_.front();
  received_.pop_front();
  if (received_.size() == kMaxReceived / 4) stream_->pause_reading(false);
  return true;
}

bool Rfc2217Line::ready_to_send() { return stream_->queued() < kMaxQueuedOut; }

void Rfc2217Line::send(uint8_t byte) {
  char data[2] = {static_cast<char>(byte), static_cast<char>(byte)};
  stream_->write(std::string_view(data, byte == telnet::kIac ? 2 : 1));
}

void Rfc2217Line::set_dtr(bool on) {
  send_command(comport::kSetControl,
               std::string(1, static_cast<char>(on ? comport::kControlDtrOn
                                                   : comport::kControlDtrOff)));
}

void Rfc2217Line::set_rts(bool on) {
  send_command(comport::kSetControl,
               std::string(1, static_cast<char>(on ? comport::kControlRtsOn
                                                   : comport::kControlRtsOff)));
}

void Rfc2217Line::set_speed(uint32_t bits_per_second) {
  std::string value(4, '\0');
  for (int i = 0; i < 4; ++i) value[i] = static_cast<char>(bits_per_second >> (24 - 8 * i));
  send_command(comport::kSetBaudRate, value);
}

void Rfc2217Line::set_format(const LineFormat& f) {
  uint8_t parity = 1;
  switch (f.parity) {
    case Parity::kNone: parity = 1; break;
    case Parity::kOdd: parity = 2; break;
    case Parity::kEven: parity = 3; break;
    case Parity::kMark: parity = 4; break;
    case Parity::kSpace: parity = 5; break;
  }
  send_command(comport::kSetDataSize, std::string(1, static_cast<char>(f.data_bits)));
  send_command(comport::kSetParity, std::string(1, static_cast<char>(parity)));
  send_command(comport::kSetStopSize, std::string(1, static_cast<char>(f.stop_bits == 2 ? 2 : 1)));
}

}  // namespace tarvance
