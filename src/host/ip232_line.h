#pragma once
// A virtual modem reached over TCP with the ip232 protocol (ip232://HOST:PORT), as the virtual
// modems of retro BBS setups offer it: data with in-band control bytes, FF nn, where nn
// carries DTR from the door and DCD and RI from the modem; FF FF is a data byte of FFh.

#include <cstdint>
#include <deque>
#include <memory>
#include <string_view>

#include "host/serial_line.h"
#include "host/socket_stream.h"

namespace tarvance {

class EventLoop;

namespace ip232 {
inline constexpr uint8_t kEscape = 0xFF;
inline constexpr uint8_t kDcd = 0x01;  // modem to door
inline constexpr uint8_t kRi = 0x02;   // modem to door
inline constexpr uint8_t kDtr = 0x01;  // door to modem
}  // namespace ip232

class Ip232Line : public SerialLine {
 public:
  static std::unique_ptr<Ip232Line> open(EventLoop& loop, std::string_view host_port,
                                         std::string& error);

  bool receive(uint8_t& byte) override;
  bool ready_to_send() override;
  void send(uint8_t byte) override;
  void set_dtr(bool on) override;
  void set_rts(bool) override {}        // the protocol has no RTS
  void set_speed(uint32_t) override {}  // nor a speed or a format: the modem is virtual
  void set_format(const LineFormat&) override {}
  ModemLines modem_lines() const override { return lines_; }

 private:
  explicit Ip232Line(std::unique_ptr<SocketStream> stream);
  void on_data(std::string_view bytes);
  void on_closed();

  std::unique_ptr<SocketStream> stream_;
  std::deque<uint8_t> received_;
  ModemLines lines_;
  bool escape_ = false;
};

}  // namespace tarvance
