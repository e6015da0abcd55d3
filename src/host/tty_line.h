#pragma once
// A serial device of the host (/dev/ttyS0, a USB serial adapter, a pty) as a line: raw mode at
// the programmed speed and format, DTR and RTS driven, DCD and CTS read, and the kernel's
// output queue kept short so that the UART's pacing holds. A device without modem lines (a
// pty) reports DCD and CTS on.

#include <termios.h>

#include <cstdint>
#include <deque>
#include <memory>
#include <span>
#include <string>

#include "host/modem_line_watch.h"
#include "host/serial_line.h"

namespace tarvance {

class EventLoop;

class TtyLine : public SerialLine {
 public:
  /// How often the modem lines are read on a device that cannot wait for their change.
  static constexpr int64_t kModemPollMs = 20;

  /// Opens the device at `path`; with `exclusive`, for this program alone (TIOCEXCL: any other
  /// open fails with EBUSY until the line is closed). Null with the reason in `error`.
  static std::unique_ptr<TtyLine> open(EventLoop& loop, const std::string& path, std::string& error,
                                       bool exclusive = false);
  ~TtyLine() override;

  bool receive(uint8_t& byte) override;
  bool ready_to_send() override;
  void send(uint8_t byte) override;
  void send_bytes(std::span<const uint8_t> bytes) override;
  void set_dtr(bool on) override;
  void set_rts(bool on) override;
  void set_speed(uint32_t bits_per_second) override;
  void set_format(const LineFormat& format) override;
  ModemLines modem_lines() const override { return lines_; }
  std::optional<bool> dtr_found() const override { return dtr_found_; }
  std::optional<bool> rts_found() const override { return rts_found_; }
  std::optional<uint32_t> speed_found() const override { return speed_found_; }

  bool has_modem_lines() const { return has_modem_lines_; }

 private:
  TtyLine(EventLoop& loop, int fd, const termios& saved, bool exclusive);
  void on_ready(short revents);
  void read_modem_lines();
  void poll_modem_lines();
  void set_modem_bit(int bit, bool on);
  void update_events();
  void apply();

  EventLoop& loop_;
  int fd_;
  termios saved_;
  termios current_;
  int watch_id_ = 0;
  std::unique_ptr<ModemLineWatch> watch_;
  uint64_t poll_timer_ = 0;
  bool has_modem_lines_ = false;
  bool exclusive_ = false;
  bool gone_ = false;  // the device hung up (a pty whose other side closed)
  std::optional<bool> dtr_found_, rts_found_;
  std::optional<uint32_t> speed_found_;
  ModemLines lines_;
  std::deque<uint8_t> received_;
  std::string out_;  // bytes the kernel did not take yet
};

}  // namespace tarvance
