#pragma once
// The line side of a serial port: what the virtual UART's pins are wired to. A real serial
// device, an RFC 2217 or ip232 connection and the simulated modem of the tests all look the
// same to the UART through this interface.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "host/lending.h"

namespace tarvance {

class EventLoop;

enum class Parity { kNone, kOdd, kEven, kMark, kSpace };

/// Character framing on the wire.
struct LineFormat {
  uint8_t data_bits = 8;  // 5 to 8
  Parity parity = Parity::kNone;
  uint8_t stop_bits = 1;  // 1 or 2
  friend bool operator==(const LineFormat&, const LineFormat&) = default;
  /// Bits one character takes on the wire, start bit included.
  int bits_per_character() const {
    return 1 + data_bits + (parity == Parity::kNone ? 0 : 1) + stop_bits;
  }
};

/// The modem's status lines as the DTE sees them.
struct ModemLines {
  bool dcd = false;  // carrier detect
  bool cts = false;  // clear to send
  bool dsr = false;  // data set ready
  bool ri = false;   // ring indicator
  friend bool operator==(const ModemLines&, const ModemLines&) = default;
};

class SerialLine {
 public:
  virtual ~SerialLine() = default;

  /// Takes the next byte the line has delivered, in arrival order; false when none waits.
  virtual bool receive(uint8_t& byte) = 0;
  /// Whether the line can take another byte now (its output queue is short enough).
  virtual bool ready_to_send() { return true; }
  /// Puts one byte on the line.
  virtual void send(uint8_t byte) = 0;
  /// Puts bytes on the line in order, in one write where the line can (a system call per
  /// byte would cost more than the bytes).
  virtual void send_bytes(std::span<const uint8_t> bytes) {
    for (uint8_t byte : bytes) send(byte);
  }

  virtual void set_dtr(bool on) = 0;
  virtual void set_rts(bool on) = 0;
  virtual void set_speed(uint32_t bits_per_second) = 0;
  virtual void set_format(const LineFormat& format) = 0;
  virtual ModemLines modem_lines() const = 0;

  /// DTR as the line was found when it was opened; empty when the line cannot tell.
  virtual std::optional<bool> dtr_found() const { return std::nullopt; }
  /// RTS as the line was found when it was opened; empty when the line cannot tell.
  virtual std::optional<bool> rts_found() const { return std::nullopt; }
  /// The speed the line runs at when opened, when it can tell.
  virtual std::optional<uint32_t> speed_found() const { return std::nullopt; }

  /// Whether the modem lines reach this line by message from a server (RFC 2217, ip232), so
  /// that a change can come later than the data that went with it.
  virtual bool modem_lines_by_message() const { return false; }
  /// Whether modem_lines() is what the far end has reported, rather than what the line reads
  /// until the far end first reports (carrier and clear-to-send on).
  virtual bool modem_lines_reported() const { return true; }
  /// Whether the line has gone for good: its server closed the connection, so nothing sent
  /// reaches a modem and nothing will come from one. A device line never goes.
  virtual bool gone() const { return false; }

  /// Called, inside a wait, whenever bytes arrive or the modem lines change. Never called
  /// from inside one of the calls above.
  void set_listener(std::function<void()> listener) { listener_ = std::move(listener); }
  /// Where the line tells the host's log of a fault it finds by itself (a server that never
  /// takes up its protocol), one line of UTF-8 each. Unset: nowhere.
  void set_reporter(std::function<void(std::string_view)> reporter) {
    reporter_ = std::move(reporter);
  }

 protected:
  void notify() {
    if (listener_) listener_();
  }
  void report(std::string_view line) {
    if (reporter_) reporter_(line);
  }

 private:
  std::function<void()> listener_;
  std::function<void(std::string_view)> reporter_;
};

/// The kinds of line a port's setting names.
enum class LineKind { kNone, kDevice, kRfc2217, kIp232, kUnknown };
/// The kind of line `name` names: nothing when empty, a network line for "rfc2217://" and
/// "ip232://", an RFC 2217 line for "rfc2217+unix:" too, an unknown kind for any other "://",
/// and otherwise a device path.
LineKind line_kind(const std::string& name);
/// The part of a network line's name after its "rfc2217://" or "ip232://": "HOST:PORT".
std::string_view line_address(const std::string& name);
/// The path of the local socket a "rfc2217+unix:PATH" line names (a lending front end's,
/// host/lending.h); empty for any other line.
std::string_view line_socket_path(const std::string& name);

/// How a port's line is opened beyond what its name says.
struct LineOpening {
  /// The caller's stream (TARVANCE_SESSION_SOCKET's descriptor), where a line borrowed from a
  /// lending front end writes its challenge; -1 for none.
  int session_fd = -1;
  /// A serial device is opened for this program alone (TIOCEXCL): other opens fail while it
  /// has it.
  bool exclusive = false;
};

/// Opens the line that a port's setting names: a device path, "rfc2217://HOST:PORT",
/// "ip232://HOST:PORT" or "rfc2217+unix:PATH" (borrowed from a lending front end, which may
/// take a few seconds). On failure gives null and says why in `error`; a front end's refusal's
/// kind goes to `refusal` when it is given (kNone for every other failure). An RFC 2217 line
/// names itself to its server as "tarvance VERSION".
std::unique_ptr<SerialLine> open_serial_line(EventLoop& loop, const std::string& name,
                                             std::string& error, const LineOpening& opening = {},
                                             LineRefusal* refusal = nullptr);

}  // namespace tarvance
