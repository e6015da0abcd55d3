#pragma once
// What the serial lines that run over a socket (RFC 2217 and ip232) keep alike: the bytes
// received and not yet taken, the modem lines as the far end last reported them, and the
// notice to the UART when a batch from the socket brought either.

#include <cstdint>
#include <deque>
#include <memory>
#include <string_view>

#include "host/serial_line.h"
#include "host/socket_stream.h"

namespace tarvance {

class SocketLine : public SerialLine {
 public:
  bool receive(uint8_t& byte) override;
  bool ready_to_send() override;
  ModemLines modem_lines() const override { return lines_; }
  bool modem_lines_by_message() const override { return true; }
  bool modem_lines_reported() const override { return reported_; }
  bool gone() const override { return !connected(); }

  /// Whether the connection to the far end is still open.
  bool connected() const { return stream_->connected(); }
  /// Bytes waiting to go to the far end.
  size_t queued() const { return stream_->queued(); }

 protected:
  /// The line over `stream`. Its modem lines read `until_reported` until the far end reports
  /// them, and `when_lost` once the connection has gone.
  SocketLine(std::unique_ptr<SocketStream> stream, const ModemLines& until_reported,
             const ModemLines& when_lost);
  /// What was received and not taken is wiped: it may be what the caller typed.
  ~SocketLine() override;

  /// Takes one batch of bytes from the socket apart, handing its data to deliver() and its
  /// modem-line reports to report_lines().
  virtual void decode(std::string_view bytes) = 0;
  /// A data byte from the far end, for the UART.
  void deliver(uint8_t byte);
  /// The modem lines as the far end reports them now.
  void report_lines(const ModemLines& lines);

  /// Where the line's own bytes to the far end go.
  SocketStream& socket() { return *stream_; }

 private:
  void on_data(std::string_view bytes);
  void on_closed();

  std::unique_ptr<SocketStream> stream_;
  std::deque<uint8_t> received_;
  ModemLines lines_;
  bool reported_ = false;  // the far end has reported the modem lines at least once
  ModemLines when_lost_;
  bool changed_ = false;  // the batch being decoded brought data or a change of the lines
};

}  // namespace tarvance
