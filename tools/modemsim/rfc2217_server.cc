// Implementation details: the server agrees to BINARY and SGA both ways and to the client's
// COM-PORT-OPTION (it answers WILL with DO, as RFC 2217 servers do, and asks for it itself);
// the option counts as agreed at the client's WILL or at its first COM-PORT command, whichever
// comes first, and the modem lines are reported from then on, never before.
// Each COM-PORT command is applied to the modem and answered with its code plus 100 and the
// value in force, queries included. The modem's listener runs inside a wait: it passes the
// bytes the modem has put on its DTE line to the client (IAC doubled), then reports the modem
// lines when they differ from the last report, with the delta bits, masked by the client's
// SET-MODEMSTATE-MASK. The data and the reports share one connection, so the client sees
// them in the order they happened.

#include "tools/modemsim/rfc2217_server.h"

namespace tarvance::modemsim {

namespace {

bool server_option(uint8_t o) { return o == telnet::kBinary || o == telnet::kSga; }
bool client_option(uint8_t o) {
  return o == telnet::kBinary || o == telnet::kSga || o == telnet::kComPort;
}

uint32_t big_endian(std::string_view v) {
  uint32_t n = 0;
  for (size_t i = 0; i < 4 && i < v.size(); ++i) n = n << 8 | static_cast<uint8_t>(v[i]);
  return n;
}

}  // namespace

Rfc2217Server::Rfc2217Server(std::unique_ptr<SocketStream> stream, HayesModem& modem,
                             std::function<void()> on_closed)
    : stream_(std::move(stream)),
      modem_(modem),
      telnet_(TelnetConnection::Handlers{[this](std::string_view bytes) { stream_->write(bytes); },
                                         [this](uint8_t b) { modem_.dte_byte(b); },
                                         [this](std::string_view sb) { subnegotiation(sb); },
                                         [this] {
                                           if (telnet_.they_will(telnet::kComPort))
                                             com_port_agreed();
                                         }},
              server_option, client_option),
      on_closed_(std::move(on_closed)) {
  reported_ = modem_.lines();
  stream_->set_handlers([this](std::string_view bytes) { telnet_.receive(bytes); },
                        [this] {
                          if (on_closed_) on_closed_();
                        });
  modem_.set_listener([this] { modem_ready(); });
  for (uint8_t o : {telnet::kBinary, telnet::kSga}) {
    telnet_.request_will(o);
    telnet_.request_do(o);
  }
  telnet_.request_do(telnet::kComPort);
}

void Rfc2217Server::subnegotiation(std::string_view sb) {
  if (sb.size() < 2 || static_cast<uint8_t>(sb[0]) != telnet::kComPort) return;
  uint8_t code = static_cast<uint8_t>(sb[1]);
  command(code, sb.substr(2));
  // A client that sends COM-PORT commands performs the option, whether or not its WILL came:
  // pyserial takes this server's DO, when it reads it before sending its own WILL, for the
  // answer to that WILL and never sends it. A poll has just been answered with the state.
  if (code == comport::kNotifyModemState) com_port_ = true;
  com_port_agreed();
}

void Rfc2217Server::com_port_agreed() {
  // The client hears the modem lines at once, as servers report them on connection; then on
  // every change.
  if (com_port_) return;
  com_port_ = true;
  report_modem_state(true);
}

void Rfc2217Server::answer(uint8_t code, std::string_view value) {
  std::string sb(1, static_cast<char>(code + comport::kServerOffset));
  sb += value;
  telnet_.send_subnegotiation(telnet::kComPort, sb);
}

void Rfc2217Server::answer_byte(uint8_t code, uint8_t value) {
  answer(code, std::string(1, static_cast<char>(value)));
}

void Rfc2217Server::command(uint8_t code, std::string_view value) {
  uint8_t v = value.empty() ? 0 : static_cast<uint8_t>(value[0]);
  switch (code) {
    case comport::kSignature:
      if (value.empty()) answer(code, "TARVANCE modem simulator");
      break;
    case comport::kSetBaudRate: {
      uint32_t speed = big_endian(value);
      if (value.size() >= 4 && speed != 0) {
        speed_ = speed;
        modem_.set_dte_speed(speed);
      }
      std::string out(4, '\0');
      for (int i = 0; i < 4; ++i) out[i] = static_cast<char>(speed_ >> (24 - 8 * i));
      answer(code, out);
      break;
    }
    case comport::kSetDataSize:
    case comport::kSetParity:
    case comport::kSetStopSize: {
      if (code == comport::kSetDataSize && v >= 5 && v <= 8) data_size_ = v;
      if (code == comport::kSetParity && v >= 1 && v <= 5) parity_ = v;
      if (code == comport::kSetStopSize && v >= 1 && v <= 3) stop_size_ = v;
      static constexpr Parity kParity[] = {Parity::kNone, Parity::kNone, Parity::kOdd,
                                           Parity::kEven, Parity::kMark, Parity::kSpace};
      modem_.set_dte_format(LineFormat{data_size_, kParity[parity_],
                                       static_cast<uint8_t>(stop_size_ == 1 ? 1 : 2)});
      answer_byte(code, code == comport::kSetDataSize ? data_size_
                        : code == comport::kSetParity ? parity_
                                                      : stop_size_);
      break;
    }
    case comport::kSetControl:
      switch (v) {
        case comport::kControlFlowQuery:
          answer_byte(code, flow_control_);
          break;
        case comport::kControlNoFlow:
        case comport::kControlXonXoff:
        case comport::kControlHardware:
          flow_control_ = v;
          answer_byte(code, v);
          break;
        case comport::kControlBreakQuery:
        case comport::kControlBreakOn:
        case comport::kControlBreakOff:
          answer_byte(code, comport::kControlBreakOff);  // the line has no break to send
          break;
        case comport::kControlDtrQuery:
        case comport::kControlDtrOn:
        case comport::kControlDtrOff:
          if (v != comport::kControlDtrQuery) {
            dtr_ = v == comport::kControlDtrOn;
            modem_.set_dtr(dtr_);
          }
          answer_byte(code, dtr_ ? comport::kControlDtrOn : comport::kControlDtrOff);
          break;
        case comport::kControlRtsQuery:
        case comport::kControlRtsOn:
        case comport::kControlRtsOff:
          if (v != comport::kControlRtsQuery) {
            rts_ = v == comport::kControlRtsOn;
            modem_.set_rts(rts_);
          }
          answer_byte(code, rts_ ? comport::kControlRtsOn : comport::kControlRtsOff);
          break;
        default:
          answer_byte(code, v);  // inbound flow control settings: taken as given
          break;
      }
      break;
    case comport::kNotifyModemState:
      report_modem_state(true);  // a poll
      break;
    case comport::kFlowControlSuspend:
    case comport::kFlowControlResume:
      suspended_ = code == comport::kFlowControlSuspend;
      if (!suspended_) modem_ready();
      break;
    case comport::kSetLineStateMask:
      line_mask_ = v;
      answer_byte(code, v);
      break;
    case comport::kSetModemStateMask:
      modem_mask_ = v;
      answer_byte(code, v);
      break;
    case comport::kPurgeData:
      answer_byte(code, v);  // nothing waits in a buffer of the server's own
      break;
    default:
      break;
  }
}

uint8_t Rfc2217Server::modem_state() const {
  ModemLines l = modem_.lines();
  uint8_t s = 0;
  if (l.dcd) s |= comport::kModemDcd;
  if (l.ri) s |= comport::kModemRi;
  if (l.dsr) s |= comport::kModemDsr;
  if (l.cts) s |= comport::kModemCts;
  if (l.dcd != reported_.dcd) s |= comport::kModemDeltaDcd;
  if (reported_.ri && !l.ri) s |= comport::kModemTrailingRi;
  if (l.dsr != reported_.dsr) s |= comport::kModemDeltaDsr;
  if (l.cts != reported_.cts) s |= comport::kModemDeltaCts;
  return s;
}

void Rfc2217Server::report_modem_state(bool always) {
  ModemLines l = modem_.lines();
  if (!always && l == reported_) return;
  uint8_t state = modem_state();
  reported_ = l;
  if (!always && (state & modem_mask_) == 0) return;
  answer_byte(comport::kNotifyModemState, state & modem_mask_);
}

void Rfc2217Server::modem_ready() {
  if (!suspended_) {
    std::string out;
    uint8_t b;
    while (modem_.read_byte(b)) out += static_cast<char>(b);
    if (!out.empty()) telnet_.send_data(out);
  }
  if (com_port_) report_modem_state(false);
}

}  // namespace tarvance::modemsim
