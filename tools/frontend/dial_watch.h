#pragma once
// The modem's line as the front end lends it to a door: everything passes both ways as on the
// line itself, except that the front end reads the commands the door gives the modem. Each
// dial is told to the front end before it reaches the modem, and a dial the sysop's patterns
// do not allow, or one too many, never reaches it: the door's bytes stop there, and the front
// end cuts the door off.
//
// The door's bytes are commands only while the modem is in command mode: without carrier, or
// once the door has sent the escape (three of the modem's S2) with the carrier up, until ATO
// takes it back online. A door that sets the modem so that DCD no longer follows the carrier
// (&C0, or a stored profile reloaded by Z or &F) has every line read until &C1.

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "host/serial_line.h"

namespace tarvance::frontend {

class DialWatch : public SerialLine {
 public:
  struct Rules {
    /// The numbers a door may dial (--dial-allow): digits, or digits and a trailing * for
    /// every number they begin; empty, any number.
    std::vector<std::string> allow;
    int max_dials = 3;        // in one lend
    uint8_t escape_char = 1;  // the modem's S2, as the front end set it up
  };
  /// A dial the door made: the number as checked (dial modifiers T, P, W, commas, blanks and
  /// dashes taken out), and why it was refused; empty when it went to the modem.
  using OnDial = std::function<void(const std::string& number, const std::string& refusal)>;

  /// The longest command line read; a longer one is refused unread.
  static constexpr size_t kMaxCommand = 128;

  /// Lends `modem`, taking its listener for as long as it lives. `on_dial` runs inside
  /// send(), before the dial reaches the modem (or instead).
  DialWatch(SerialLine& modem, Rules rules, OnDial on_dial);
  ~DialWatch() override;

  bool receive(uint8_t& byte) override { return modem_.receive(byte); }
  bool ready_to_send() override { return modem_.ready_to_send(); }
  void send(uint8_t byte) override;
  void send_bytes(std::span<const uint8_t> bytes) override;
  void set_dtr(bool on) override { modem_.set_dtr(on); }
  void set_rts(bool on) override { modem_.set_rts(on); }
  void set_speed(uint32_t bits_per_second) override { modem_.set_speed(bits_per_second); }
  void set_format(const LineFormat& format) override { modem_.set_format(format); }
  ModemLines modem_lines() const override { return modem_.modem_lines(); }
  bool modem_lines_by_message() const override { return modem_.modem_lines_by_message(); }
  bool modem_lines_reported() const override { return modem_.modem_lines_reported(); }
  bool gone() const override { return modem_.gone(); }

  /// Whether a dial was refused: nothing of the door's reaches the modem any more.
  bool refused() const { return refused_; }

  /// The number a dial string dials, as checked: "T555-0123" gives "5550123".
  static std::string dialled_number(std::string_view dial_string);
  /// Whether `number` (as dialled_number gives it) is one the patterns allow.
  static bool allowed(const std::string& number, const std::vector<std::string>& patterns);

 private:
  void command_byte(uint8_t byte);
  void run_command(const std::string& line);
  void refuse(const std::string& number, const std::string& why);
  void to_modem(std::string_view bytes);

  SerialLine& modem_;
  Rules rules_;
  OnDial on_dial_;
  std::string held_;          // the command line being read, not given to the modem yet
  std::string last_command_;  // the last one run, for A/
  int dials_ = 0;
  int escape_run_ = 0;    // escape characters in a row, with the carrier up
  bool escaped_ = false;  // the modem is in command mode with the carrier up
  bool dcd_follows_carrier_ = true;
  bool refused_ = false;
};

}  // namespace tarvance::frontend
