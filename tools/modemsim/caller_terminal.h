#pragma once
// The caller's terminal for a person: a Telnet port (telnet 127.0.0.1 PORT, or any terminal
// program) that shows what the caller's screen shows and sends what the person types, with
// the person's own modem in between. While a call is up, typing goes down the line; otherwise
// the person's modem reads AT commands (echoed, answered with OK), shows RING when the door
// calls back, and answers on ATA (or by itself after S0 rings when the person sets ATS0=n).
// "+++" with a second's silence around it returns the person's modem to its commands while
// connected, where ATH hangs up and ATO goes back on line; closing the terminal hangs up too.

#include <cstdint>
#include <memory>
#include <string>

#include "host/event_loop.h"
#include "host/socket_listener.h"
#include "host/telnet.h"
#include "sim/hayes_modem.h"

namespace tarvance::modemsim {

class CallerTerminal : public FarParty {
 public:
  /// `utf8`: show the door's code page 437 as UTF-8 (for today's terminals); otherwise pass
  /// the bytes as they come (for a terminal set to CP437).
  CallerTerminal(EventLoop& loop, bool utf8) : loop_(loop), utf8_(utf8) {}
  ~CallerTerminal() override;

  /// Starts listening on 127.0.0.1:`port` (0: any); false with the reason in `error`.
  bool listen(uint16_t port, std::string& error);
  uint16_t port() const { return listener_ ? listener_->port() : 0; }
  bool person_connected() const { return stream_ && stream_->connected(); }
  /// Called when a person's terminal connects.
  void set_on_connect(std::function<void()> on_connect) { on_connect_ = std::move(on_connect); }

  /// The modem whose far end the person is; the person starts on line with the door.
  void attach(HayesModem& modem);
  /// The door has gone: the person is told, and the terminal closes.
  void door_finished();

  // FarParty.
  void far_ring() override;
  void far_connected(const std::string& connect_text) override;
  void far_received(uint8_t byte) override;
  void far_call_ended(bool was_connected) override;

 private:
  void accept(std::unique_ptr<SocketStream> stream);
  void typed(uint8_t byte);
  void command_byte(uint8_t byte);
  void execute(const std::string& line);
  void show(std::string_view bytes);
  void show_text(const std::string& text);
  void escape_check();

  EventLoop& loop_;
  bool utf8_;
  std::unique_ptr<SocketListener> listener_;
  std::unique_ptr<SocketStream> stream_;
  std::unique_ptr<TelnetConnection> telnet_;
  std::function<void()> on_connect_;
  HayesModem* modem_ = nullptr;

  // The person's modem.
  bool online_ = false;     // a call is up and typing goes down the line
  bool connected_ = false;  // a call is up
  int auto_answer_rings_ = 0;  // S0
  int rings_ = 0;
  bool hanging_up_ = false;
  std::string line_;
  bool after_cr_ = false;   // a telnet client's CR LF or CR NUL counts once
  int pluses_ = 0;
  int64_t last_typed_us_ = 0;
  uint64_t escape_timer_ = 0;
  // Everything shown so far, replayed to a terminal that connects late.
  std::string shown_;
};

}  // namespace tarvance::modemsim
