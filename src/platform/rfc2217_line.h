#pragma once
// A serial port reached over the network by Telnet with the COM-PORT-CONTROL option
// (rfc2217://HOST:PORT), as ser2net and similar servers offer it.

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>

#include "platform/serial_line.h"
#include "platform/socket_stream.h"

namespace tarvance {

class EventLoop;

namespace telnet {
inline constexpr uint8_t kIac = 0xFF;
inline constexpr uint8_t kDont = 0xFE;
inline constexpr uint8_t kDo = 0xFD;
inline constexpr uint8_t kWont = 0xFC;
inline constexpr uint8_t kWill = 0xFB;
inline constexpr uint8_t kSb = 0xFA;
inline constexpr uint8_t kSe = 0xF0;
inline constexpr uint8_t kBinary = 0;
inline constexpr uint8_t kSga = 3;
inline constexpr uint8_t kComPort = 44;
}  // namespace telnet

/// COM-PORT-OPTION commands from the client; the server answers each with the code plus 100.
namespace comport {
inline constexpr uint8_t kSetBaudRate = 1;
inline constexpr uint8_t kSetDataSize = 2;
inline constexpr uint8_t kSetParity = 3;
inline constexpr uint8_t kSetStopSize = 4;
inline constexpr uint8_t kSetControl = 5;
inline constexpr uint8_t kNotifyLineState = 6;
inline constexpr uint8_t kNotifyModemState = 7;
inline constexpr uint8_t kSetModemStateMask = 11;
inline constexpr uint8_t kServerOffset = 100;

inline constexpr uint8_t kControlDtrOn = 8;
inline constexpr uint8_t kControlDtrOff = 9;
inline constexpr uint8_t kControlRtsOn = 11;
inline constexpr uint8_t kControlRtsOff = 12;

inline constexpr uint8_t kModemDcd = 0x80;
inline constexpr uint8_t kModemRi = 0x40;
inline constexpr uint8_t kModemDsr = 0x20;
inline constexpr uint8_t kModemCts = 0x10;
inline constexpr uint8_t kModemDeltaDcd = 0x08;
inline constexpr uint8_t kModemDeltaCts = 0x01;
}  // namespace comport

class Rfc2217Line : public SerialLine {
 public:
  /// Connects to "HOST:PORT" and opens the Telnet negotiation; null with the reason in
  /// `error`.
  static std::unique_ptr<Rfc2217Line> open(EventLoop& loop, std::string_view host_port,
                                           std::string& error);
  /// Speaks the protocol over a connection that is already open.
  static std::unique_ptr<Rfc2217Line> over(std::unique_ptr<SocketStream> stream);

  bool receive(uint8_t& byte) override;
  bool ready_to_send() override;
  void send(uint8_t byte) override;
  void set_dtr(bool on) override;
  void set_rts(bool on) override;
  void set_speed(uint32_t bits_per_second) override;
  void set_format(const LineFormat& format) override;
  ModemLines modem_lines() const override { return lines_; }

  /// Whether the server agreed to COM-PORT-OPTION in either direction.
  bool com_port_agreed() const { return com_port_agreed_; }
  bool connected() const { return stream_->connected(); }

 private:
  explicit Rfc2217Line(std::unique_ptr<SocketStream> stream);
  void on_data(std::string_view bytes);
  void on_closed();
  void negotiate(uint8_t verb, uint8_t option);
  void subnegotiation(const std::string& sb);
  void send_command(uint8_t command, std::string_view value);
  void send_option(uint8_t verb, uint8_t option);

  enum class Parse { kData, kIac, kVerb, kSb, kSbIac };

  std::unique_ptr<SocketStream> stream_;
  std::deque<uint8_t> received_;
  ModemLines lines_;
  Parse parse_ = Parse::kData;
  uint8_t verb_ = 0;
  std::string sb_;
  bool com_port_agreed_ = false;
  std::string pending_commands_;  // COM-PORT commands held until the server agrees
  bool line_changed_ = false;
  // Option states per direction, and the requests this side has sent and not seen answered.
  bool we_will_[256] = {};
  bool they_will_[256] = {};
  bool requested_will_[256] = {};
  bool requested_do_[256] = {};
};

}  // namespace tarvance
