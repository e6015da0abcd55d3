// Implementation details: the client asks for BINARY and SGA both ways and for COM-PORT-OPTION
// both ways (a server may agree to one direction only, which is enough); the Telnet layer
// keeps the option states so negotiation cannot loop, and refuses options we do not support.
// COM-PORT commands wait until the server has agreed to the option, then go out in order, the
// client's SIGNATURE first when it has one; a server that has not agreed within kAgreeTimeoutMs
// is given up like a lost connection, so the commands never pile up without end.
// Nothing waits for the server's answers: real servers leave some unanswered (SET-CONTROL on
// a pty, the mask commands), so the line keeps the last modem state the server reported.
// Until a report comes, the modem lines read as the host hands a door its line: carrier and
// clear-to-send on. A lost connection is a lost carrier; CTS stays on so that nothing waits
// for a line that has gone, and further bytes are dropped. Data goes as it stands (only IAC
// doubled), even before BINARY is agreed: RFC 2217 servers pass the stream through unchanged,
// and one that got the CR NUL of plain Telnet would hand the NUL to the modem.

#include "host/rfc2217_line.h"

#include "host/event_loop.h"

namespace tarvance {

namespace {

// Modem-state bits the door wants reported: the four lines and the DCD and CTS changes.
constexpr uint8_t kModemStateMask = comport::kModemDcd | comport::kModemRi | comport::kModemDsr |
                                    comport::kModemCts | comport::kModemDeltaDcd |
                                    comport::kModemDeltaCts;

bool supported(uint8_t option) {
  return option == telnet::kBinary || option == telnet::kSga || option == telnet::kComPort;
}

}  // namespace

std::unique_ptr<Rfc2217Line> Rfc2217Line::open(EventLoop& loop, std::string_view host_port,
                                               std::string& error, std::string_view signature) {
  std::unique_ptr<SocketStream> stream = SocketStream::connect(loop, host_port, error);
  if (!stream) return nullptr;
  return over(std::move(stream), "rfc2217://" + std::string(host_port), signature);
}

std::unique_ptr<Rfc2217Line> Rfc2217Line::over(std::unique_ptr<SocketStream> stream,
                                               std::string name, std::string_view signature) {
  return std::unique_ptr<Rfc2217Line>(
      new Rfc2217Line(std::move(stream), std::move(name), signature));
}

Rfc2217Line::Rfc2217Line(std::unique_ptr<SocketStream> stream, std::string name,
                         std::string_view signature)
    : SocketLine(std::move(stream), ModemLines{true, true, true, false},
                 ModemLines{false, true, false, false}),
      telnet_(TelnetConnection::Handlers{[this](std::string_view bytes) { socket().write(bytes); },
                                         [this](uint8_t b) { deliver(b); },
                                         [this](std::string_view sb) { subnegotiation(sb); },
                                         [this] { options_changed(); }},
              supported, supported),
      name_(std::move(name)) {
  EventLoop& loop = socket().loop();
  agree_timer_ = loop.add_timer(loop.now_us() + kAgreeTimeoutMs * 1000, [this] {
    agree_timer_ = 0;
    give_up_on_agreement();
  });
  for (uint8_t option : {telnet::kBinary, telnet::kSga, telnet::kComPort}) {
    telnet_.request_will(option);
    telnet_.request_do(option);
  }
  // A front end that lends its modem answers the client's name first.
  if (!signature.empty()) send_command(comport::kSignature, signature);
  // The caller is on line: DTR and RTS stay on, as the UART finds them.
  send_command(comport::kSetModemStateMask, std::string(1, static_cast<char>(kModemStateMask)));
  send_command(comport::kSetControl, std::string(1, static_cast<char>(comport::kControlDtrOn)));
  send_command(comport::kSetControl, std::string(1, static_cast<char>(comport::kControlRtsOn)));
  send_command(comport::kNotifyModemState, "");  // asks for the current state
}

Rfc2217Line::~Rfc2217Line() {
  if (agree_timer_ != 0) socket().loop().cancel_timer(agree_timer_);
}

void Rfc2217Line::give_up_on_agreement() {
  if (com_port_agreed_ || !connected()) return;
  report(name_ + " did not agree to COM-PORT-OPTION within " +
         std::to_string(kAgreeTimeoutMs / 1000) +
         " seconds, so the door cannot set its DTR or read its carrier: the line counts as lost");
  pending_commands_.clear();
  socket().end(false);
}

void Rfc2217Line::send_command(uint8_t command, std::string_view value) {
  if (!connected()) return;  // nothing reaches a server that has gone
  if (!com_port_agreed_) {
    pending_commands_.emplace_back(command, std::string(value));
    return;
  }
  std::string sb(1, static_cast<char>(command));
  sb += value;
  telnet_.send_subnegotiation(telnet::kComPort, sb);
}

void Rfc2217Line::options_changed() {
  if (com_port_agreed_ ||
      !(telnet_.we_will(telnet::kComPort) || telnet_.they_will(telnet::kComPort))) {
    return;
  }
  com_port_agreed_ = true;
  if (agree_timer_ != 0) socket().loop().cancel_timer(agree_timer_);
  agree_timer_ = 0;
  for (const auto& [command, value] : pending_commands_) send_command(command, value);
  pending_commands_.clear();
}

void Rfc2217Line::subnegotiation(std::string_view sb) {
  if (sb.size() < 2 || static_cast<uint8_t>(sb[0]) != telnet::kComPort) return;
  uint8_t command = static_cast<uint8_t>(sb[1]);
  if (command == comport::kServerOffset + comport::kSignature && on_server_signature_) {
    on_server_signature_(sb.substr(2));
  } else if (command == comport::kServerOffset + comport::kNotifyModemState && sb.size() >= 3) {
    uint8_t state = static_cast<uint8_t>(sb[2]);
    report_lines(ModemLines{(state & comport::kModemDcd) != 0, (state & comport::kModemCts) != 0,
                            (state & comport::kModemDsr) != 0, (state & comport::kModemRi) != 0});
  }
}

void Rfc2217Line::decode(std::string_view bytes) { telnet_.receive(bytes); }

void Rfc2217Line::send(uint8_t byte) { send_bytes(std::span<const uint8_t>(&byte, 1)); }

void Rfc2217Line::send_bytes(std::span<const uint8_t> bytes) {
  telnet_.send_data(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

void Rfc2217Line::set_dtr(bool on) {
  send_command(
      comport::kSetControl,
      std::string(1, static_cast<char>(on ? comport::kControlDtrOn : comport::kControlDtrOff)));
}

void Rfc2217Line::set_rts(bool on) {
  send_command(
      comport::kSetControl,
      std::string(1, static_cast<char>(on ? comport::kControlRtsOn : comport::kControlRtsOff)));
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
