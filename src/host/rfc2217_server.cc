// Implementation details: the server agrees to BINARY and SGA both ways and to the client's
// COM-PORT-OPTION (it answers WILL with DO, as RFC 2217 servers do, and asks for it itself);
// the option counts as agreed at the client's WILL or at its first COM-PORT command, whichever
// comes first, and the modem lines are reported from then on, never before.
// Each COM-PORT command is applied to the port and answered with its code plus 100 and the
// value in force, queries included. The port's listener runs inside a wait: it passes the
// bytes the port has received to the client (IAC doubled), then reports the modem lines when
// they differ from the last report, with the delta bits, masked by the client's
// SET-MODEMSTATE-MASK. The data and the reports share one connection, so the client sees
// them in the order they happened.
// Both directions are bounded. The client's bytes wait for the port (a serial device takes a
// few at a time) in a buffer of kMaxToPort bytes, beyond which the client is no longer read;
// the port's bytes are taken only while the connection holds less than kMaxToClient unsent,
// so a client that stops reading leaves them in the port, whose own bound then holds the
// modem back. While either waits, a short timer looks again.
// Data and commands reach the port in the order the client sent them: a command that comes
// while data still waits for the port waits behind it (a SIGNATURE, which is about the client,
// and a purge of that very data do not). A client that leaves with data still waiting has it
// go to the port first, for up to kDrainUs, and only then is its leaving reported.
// A held server keeps the client's commands (at most kMaxHeldCommands) and data (in the same
// buffer, which it does not empty) until it is admitted; then the commands go first, since a
// client's commands wait for COM-PORT-OPTION while its data goes at once, so that on the wire
// the first data comes before the settings it was meant to follow.

#include "host/rfc2217_server.h"

#include <algorithm>

#include "host/event_loop.h"
#include "host/secret_wipe.h"

namespace tarvance {

namespace {

constexpr size_t kMaxToPort = 4096;
constexpr size_t kMaxToClient = 16 * 1024;
constexpr int64_t kRoomRetryUs = 2000;
constexpr size_t kMaxHeldCommands = 64;
constexpr int64_t kDrainUs = 5000000;

bool server_option(uint8_t o) { return o == telnet::kBinary || o == telnet::kSga; }
bool client_option(uint8_t o) {
  return o == telnet::kBinary || o == telnet::kSga || o == telnet::kComPort;
}

uint32_t big_endian(std::string_view v) {
  uint32_t n = 0;
  for (size_t i = 0; i < 4 && i < v.size(); ++i) n = n << 8 | static_cast<uint8_t>(v[i]);
  return n;
}

// RFC 2217 numbers the parities from 1 in the order of Parity.
uint8_t comport_parity(Parity p) { return static_cast<uint8_t>(static_cast<int>(p) + 1); }

}  // namespace

Rfc2217Server::Rfc2217Server(std::unique_ptr<SocketStream> stream, SerialLine& port,
                             PortSettings settings, std::function<void()> on_closed)
    : Rfc2217Server(std::move(stream), &port, std::move(settings), std::move(on_closed)) {}

std::unique_ptr<Rfc2217Server> Rfc2217Server::held(std::unique_ptr<SocketStream> stream,
                                                   std::string signature,
                                                   std::function<void()> on_closed) {
  return std::unique_ptr<Rfc2217Server>(new Rfc2217Server(
      std::move(stream), nullptr,
      PortSettings{std::move(signature), 2400, LineFormat{}, true, true}, std::move(on_closed)));
}

Rfc2217Server::Rfc2217Server(std::unique_ptr<SocketStream> stream, SerialLine* port,
                             PortSettings settings, std::function<void()> on_closed)
    : stream_(std::move(stream)),
      port_(port),
      settings_(std::move(settings)),
      telnet_(TelnetConnection::Handlers{[this](std::string_view bytes) { stream_->write(bytes); },
                                         [this](uint8_t b) { from_client(b); },
                                         [this](std::string_view sb) { subnegotiation(sb); },
                                         [this] {
                                           if (telnet_.they_will(telnet::kComPort))
                                             com_port_agreed();
                                         }},
              server_option, client_option),
      on_closed_(std::move(on_closed)),
      held_(port == nullptr) {
  take_settings();
  stream_->set_handlers([this](std::string_view bytes) { telnet_.receive(bytes); },
                        [this] { client_left(); });
  if (!held_) port_->set_listener([this] { port_ready(); });
  for (uint8_t o : {telnet::kBinary, telnet::kSga}) {
    telnet_.request_will(o);
    telnet_.request_do(o);
  }
  telnet_.request_do(telnet::kComPort);
}

void Rfc2217Server::take_settings() {
  parity_ = comport_parity(settings_.format.parity);
  stop_size_ = settings_.format.stop_bits == 2 ? 2 : 1;
  if (port_ != nullptr) reported_ = port_->modem_lines();
}

Rfc2217Server::~Rfc2217Server() {
  if (!held_) port_->set_listener(nullptr);
  for (uint64_t t : {room_timer_, drain_timer_, left_timer_}) {
    if (t != 0) stream_->loop().cancel_timer(t);
  }
  secret_wipe(to_port_.data(), to_port_.size());  // what the caller types may be a password
}

void Rfc2217Server::subnegotiation(std::string_view sb) {
  if (sb.size() < 2 || static_cast<uint8_t>(sb[0]) != telnet::kComPort) return;
  uint8_t code = static_cast<uint8_t>(sb[1]);
  if (held_ && code != comport::kSignature) {
    held_commands_.emplace_back(code, std::string(sb.substr(2)));
    if (held_commands_.size() >= kMaxHeldCommands) stream_->pause_reading(true);
    return;
  }
  const bool waiting = !to_port_.empty() || !waiting_commands_.empty();
  if (waiting && code != comport::kSignature && code != comport::kPurgeData) {
    waiting_commands_.push_back(WaitingCommand{to_port_.size(), code, std::string(sb.substr(2))});
    if (waiting_commands_.size() >= kMaxHeldCommands) stream_->pause_reading(true);
    return;
  }
  com_port_command(code, sb.substr(2));
}

void Rfc2217Server::com_port_command(uint8_t code, std::string_view value) {
  command(code, value);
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
  if (!held_) report_modem_state(true);
}

void Rfc2217Server::admit(SerialLine& port, PortSettings settings) {
  if (!held_) return;
  held_ = false;
  port_ = &port;
  settings_ = std::move(settings);
  take_settings();
  port_->set_listener([this] { port_ready(); });
  if (com_port_) report_modem_state(true);
  std::vector<std::pair<uint8_t, std::string>> commands;
  commands.swap(held_commands_);
  for (const auto& [code, value] : commands) com_port_command(code, value);
  to_port();
}

void Rfc2217Server::send_signature(std::string_view text) { answer(comport::kSignature, text); }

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
  LineFormat& format = settings_.format;
  switch (code) {
    case comport::kSignature:
      if (value.empty()) {
        answer(code, settings_.signature);
      } else if (on_signature_) {
        on_signature_(value);
      }
      break;
    case comport::kSetBaudRate: {
      uint32_t speed = big_endian(value);
      if (value.size() >= 4 && speed != 0) {
        settings_.speed = speed;
        port_->set_speed(speed);
      }
      std::string out(4, '\0');
      for (int i = 0; i < 4; ++i) out[i] = static_cast<char>(settings_.speed >> (24 - 8 * i));
      answer(code, out);
      break;
    }
    case comport::kSetDataSize:
    case comport::kSetParity:
    case comport::kSetStopSize: {
      if (code == comport::kSetDataSize && v >= 5 && v <= 8) format.data_bits = v;
      if (code == comport::kSetParity && v >= 1 && v <= 5) parity_ = v;
      if (code == comport::kSetStopSize && v >= 1 && v <= 3) stop_size_ = v;
      format.parity = static_cast<Parity>(parity_ - 1);
      format.stop_bits = stop_size_ == 1 ? 1 : 2;
      port_->set_format(format);
      answer_byte(code, code == comport::kSetDataSize ? format.data_bits
                        : code == comport::kSetParity ? parity_
                                                      : stop_size_);
      break;
    }
    case comport::kSetControl:
      switch (v) {
        case comport::kControlFlowQuery: answer_byte(code, flow_control_); break;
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
          control_line(v, comport::kControlDtrQuery, settings_.dtr, &SerialLine::set_dtr);
          break;
        case comport::kControlRtsQuery:
        case comport::kControlRtsOn:
        case comport::kControlRtsOff:
          control_line(v, comport::kControlRtsQuery, settings_.rts, &SerialLine::set_rts);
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
      if (!suspended_) port_ready();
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
      if (v == 2 || v == 3) {  // the port's transmit side: what waits here
        secret_wipe(to_port_.data(), to_port_.size());
        to_port_.clear();
        for (WaitingCommand& c : waiting_commands_) c.after = 0;
        to_port();  // the commands that came before the purge, before any after it
      }
      answer_byte(code, v);
      break;
    default: break;
  }
}

void Rfc2217Server::control_line(uint8_t value, uint8_t query, bool& state,
                                 void (SerialLine::*set)(bool)) {
  // A line's three SET-CONTROL values run query, on, off.
  if (value != query) {
    state = value == query + 1;
    (port_->*set)(state);
  }
  answer_byte(comport::kSetControl, static_cast<uint8_t>(state ? query + 1 : query + 2));
}

uint8_t Rfc2217Server::modem_state() const {
  ModemLines l = port_->modem_lines();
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
  ModemLines l = port_->modem_lines();
  if (!always && l == reported_) return;
  uint8_t state = modem_state();
  reported_ = l;
  if (!always && (state & modem_mask_) == 0) return;
  answer_byte(comport::kNotifyModemState, state & modem_mask_);
}

void Rfc2217Server::from_client(uint8_t byte) {
  to_port_ += static_cast<char>(byte);
  if (to_port_.size() == 1) to_port();
  if (to_port_.size() >= kMaxToPort) stream_->pause_reading(true);
}

void Rfc2217Server::to_port() {
  if (held_ || in_to_port_) return;
  in_to_port_ = true;
  size_t sent = 0;
  for (;;) {
    // The commands that came after the data sent so far.
    while (!waiting_commands_.empty() && waiting_commands_.front().after <= sent) {
      WaitingCommand c = std::move(waiting_commands_.front());
      waiting_commands_.pop_front();
      com_port_command(c.code, c.value);
    }
    size_t until = waiting_commands_.empty() ? to_port_.size() : waiting_commands_.front().after;
    if (sent >= until || !port_->ready_to_send()) break;
    port_->send(static_cast<uint8_t>(to_port_[sent]));
    to_port_[sent++] = 0;
  }
  to_port_.erase(0, sent);
  for (WaitingCommand& c : waiting_commands_) c.after -= std::min(c.after, sent);
  in_to_port_ = false;
  if (to_port_.size() < kMaxToPort / 4 && waiting_commands_.size() < kMaxHeldCommands) {
    stream_->pause_reading(false);
  }
  if (!to_port_.empty() || !waiting_commands_.empty()) {
    wait_for_room();
  } else if (left_) {
    report_left();
  }
}

void Rfc2217Server::client_left() {
  left_ = true;
  if (held_ || (to_port_.empty() && waiting_commands_.empty())) {
    report_left();
    return;
  }
  // What the client sent before it left goes to the port first, for a while.
  EventLoop& loop = stream_->loop();
  drain_timer_ = loop.add_timer(loop.now_us() + kDrainUs, [this] {
    drain_timer_ = 0;
    secret_wipe(to_port_.data(), to_port_.size());
    to_port_.clear();
    waiting_commands_.clear();
    report_left();
  });
}

void Rfc2217Server::report_left() {
  if (left_timer_ != 0 || left_reported_) return;
  // From a timer of its own, since the owner may destroy the server when it hears it.
  EventLoop& loop = stream_->loop();
  left_timer_ = loop.add_timer(loop.now_us(), [this] {
    left_timer_ = 0;
    left_reported_ = true;
    if (drain_timer_ != 0) stream_->loop().cancel_timer(drain_timer_);
    drain_timer_ = 0;
    if (on_closed_) on_closed_();
  });
}

void Rfc2217Server::port_ready() {
  if (!suspended_) {
    std::string out;
    uint8_t b;
    while (stream_->queued() + out.size() < kMaxToClient && port_->receive(b)) {
      out += static_cast<char>(b);
    }
    if (!out.empty()) telnet_.send_data(out);
    secret_wipe(out.data(), out.size());
    if (stream_->queued() >= kMaxToClient && stream_->connected()) wait_for_room();
  }
  if (com_port_) report_modem_state(false);
}

void Rfc2217Server::wait_for_room() {
  if (room_timer_ != 0) return;
  EventLoop& loop = stream_->loop();
  room_timer_ = loop.add_timer(loop.now_us() + kRoomRetryUs, [this] {
    room_timer_ = 0;
    to_port();
    port_ready();
  });
}

}  // namespace tarvance
