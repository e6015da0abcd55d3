// Implementation details: the Telnet side asks the client to let the server echo (WILL ECHO)
// and to suppress go-ahead both ways, which puts telnet clients in character mode without
// local echo; BINARY is offered both ways so eight-bit text passes. Other options are
// refused. A telnet client ends a line with CR LF or CR NUL: the byte after a CR is dropped
// when it is LF or NUL, so the door sees one CR, as from a terminal program; DEL (the
// Backspace key of most terminals) becomes BS. Text for the person goes through show(), which
// keeps a copy for a terminal that connects later and turns code page 437 into UTF-8.

#include "tools/modemsim/caller_terminal.h"

#include "host/cp437.h"

namespace tarvance::modemsim {

namespace {

constexpr int64_t kEscapeGuardUs = 1000000;
constexpr size_t kMaxShown = 256 * 1024;

bool server_option(uint8_t o) {
  return o == telnet::kEcho || o == telnet::kSga || o == telnet::kBinary;
}
bool client_option(uint8_t o) { return o == telnet::kSga || o == telnet::kBinary; }

const char kGreeting[] =
    "\r\n*** TARVANCE modem simulator: the caller's terminal. ***\r\n"
    "*** You are on line with the BBS, and the door is talking to you. When it calls\r\n"
    "*** you back, your modem shows RING: type ATA and Enter to answer.\r\n\r\n";

}  // namespace

CallerTerminal::~CallerTerminal() {
  if (escape_timer_ != 0) loop_.cancel_timer(escape_timer_);
}

bool CallerTerminal::listen(uint16_t port, std::string& error) {
  listener_ = SocketListener::listen(loop_, "127.0.0.1", port, error);
  if (!listener_) return false;
  listener_->set_on_accept([this](std::unique_ptr<SocketStream> s) { accept(std::move(s)); });
  return true;
}

void CallerTerminal::attach(HayesModem& modem) {
  modem_ = &modem;
  modem.set_far_party(this);
  online_ = connected_ = modem.far_connected();
}

void CallerTerminal::accept(std::unique_ptr<SocketStream> stream) {
  if (person_connected()) {
    stream->write("The caller's terminal is in use.\r\n");
    // Dropped here: the stream closes when it goes.
    return;
  }
  stream_ = std::move(stream);
  telnet_ = std::make_unique<TelnetConnection>(
      TelnetConnection::Handlers{[this](std::string_view bytes) { stream_->write(bytes); },
                                 [this](uint8_t b) { typed(b); }, nullptr, nullptr},
      server_option, client_option);
  stream_->set_handlers([this](std::string_view bytes) { telnet_->receive(bytes); },
                        [this] {
                          // The person closed the terminal: a caller on line has hung up.
                          if (connected_ && modem_ != nullptr) modem_->remote_hang_up();
                        });
  telnet_->request_will(telnet::kEcho);
  telnet_->request_will(telnet::kSga);
  telnet_->request_do(telnet::kSga);
  telnet_->request_will(telnet::kBinary);
  telnet_->request_do(telnet::kBinary);
  telnet_->send_data(kGreeting);
  telnet_->send_data(shown_);
  if (on_connect_) on_connect_();
}

void CallerTerminal::show(std::string_view bytes) {
  std::string out;
  for (char c : bytes) {
    uint8_t b = static_cast<uint8_t>(c);
    if (utf8_ && b >= 0x80) {
      out += cp437_utf8(b);
    } else {
      out += c;
    }
  }
  shown_ += out;
  if (shown_.size() > kMaxShown) shown_.erase(0, shown_.size() - kMaxShown / 2);
  if (person_connected()) telnet_->send_data(out);
}

void CallerTerminal::show_text(const std::string& text) { show(text); }

void CallerTerminal::door_finished() {
  show_text("\r\n\r\n*** The door has finished and the BBS has the line back. "
            "End of the simulation. ***\r\n");
  telnet_.reset();
  stream_.reset();
}

void CallerTerminal::typed(uint8_t byte) {
  if (after_cr_) {
    after_cr_ = false;
    if (byte == '\n' || byte == 0) return;
  }
  if (byte == '\r') after_cr_ = true;
  if (byte == 0x7F) byte = 0x08;
  int64_t now = loop_.now_us();
  bool silent_before = now - last_typed_us_ >= kEscapeGuardUs;
  last_typed_us_ = now;
  if (!online_) {
    command_byte(byte);
    return;
  }
  // "+++" with a second's silence before it, and after it (escape_check).
  if (byte == '+' && (pluses_ > 0 || silent_before)) {
    if (++pluses_ == 3) {
      if (escape_timer_ != 0) loop_.cancel_timer(escape_timer_);
      escape_timer_ = loop_.add_timer(now + kEscapeGuardUs, [this] {
        escape_timer_ = 0;
        escape_check();
      });
    }
  } else {
    pluses_ = 0;
  }
  if (modem_ != nullptr) modem_->far_type(byte);
}

void CallerTerminal::escape_check() {
  if (pluses_ != 3 || !online_) return;
  pluses_ = 0;
  online_ = false;
  show_text("\r\nOK\r\n");
}

void CallerTerminal::command_byte(uint8_t byte) {
  if (byte == 0x08) {
    if (!line_.empty()) {
      line_.pop_back();
      show_text("\b \b");
    }
    return;
  }
  if (byte == '\r') {
    show_text("\r");
    std::string line = line_;
    line_.clear();
    execute(line);
    return;
  }
  if (byte < 32 || byte >= 127 || line_.size() >= 40) return;
  line_ += static_cast<char>(byte);
  show(std::string(1, static_cast<char>(byte)));
}

void CallerTerminal::execute(const std::string& typed_line) {
  std::string line;
  for (char c : typed_line) {
    if (c != ' ') line += static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
  }
  if (!line.starts_with("AT")) {
    if (!line.empty()) show_text("\r\nERROR\r\n");
    return;
  }
  std::string rest = line.substr(2);
  if (rest == "A") {
    if (modem_ == nullptr || !modem_->far_answer()) show_text("\r\nNO CARRIER\r\n");
    return;  // the CONNECT comes with the carrier
  }
  if (rest == "O" || rest == "O0") {
    if (connected_) {
      online_ = true;
      show_text("\r\nCONNECT\r\n");
    } else {
      show_text("\r\nNO CARRIER\r\n");
    }
    return;
  }
  if (rest == "H" || rest == "H0" || rest == "Z") {
    if (connected_ && modem_ != nullptr) {
      hanging_up_ = true;  // the OK below says it; no NO CARRIER
      modem_->remote_hang_up();
      hanging_up_ = false;
    }
    if (rest == "Z") auto_answer_rings_ = 0;
    show_text("\r\nOK\r\n");
    return;
  }
  if (rest.starts_with("S0=")) {
    int n = 0;
    for (char c : rest.substr(3)) {
      if (c < '0' || c > '9' || n > 255) {
        show_text("\r\nERROR\r\n");
        return;
      }
      n = n * 10 + (c - '0');
    }
    auto_answer_rings_ = n;
    show_text("\r\nOK\r\n");
    return;
  }
  if (rest.starts_with("D")) {
    show_text("\r\nNO DIALTONE\r\n");  // this line only ever joins the door's calls
    return;
  }
  show_text("\r\nOK\r\n");
}

void CallerTerminal::far_ring() {
  show_text("\r\nRING\r\n");
  ++rings_;
  if (auto_answer_rings_ > 0 && rings_ >= auto_answer_rings_ && modem_ != nullptr) {
    modem_->far_answer();
  }
}

void CallerTerminal::far_connected(const std::string& connect_text) {
  rings_ = 0;
  online_ = connected_ = true;
  pluses_ = 0;
  line_.clear();
  show_text("\r\n" + connect_text + "\r\n");
}

void CallerTerminal::far_received(uint8_t byte) {
  char c = static_cast<char>(byte);
  show(std::string_view(&c, 1));
}

void CallerTerminal::far_call_ended(bool was_connected) {
  rings_ = 0;
  bool shown = (connected_ || was_connected) && !hanging_up_;
  online_ = connected_ = false;
  if (shown) show_text("\r\nNO CARRIER\r\n");
}

}  // namespace tarvance::modemsim
