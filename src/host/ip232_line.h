#pragma once
// A virtual modem reached over TCP with the ip232 protocol (ip232://HOST:PORT), as the virtual
// modems of retro BBS setups offer it: data with in-band control bytes, FF nn, where nn
// carries DTR from the door and DCD and RI from the modem; FF FF is a data byte of FFh.

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "host/serial_line.h"
#include "host/socket_line.h"
#include "host/socket_stream.h"

namespace tarvance {

class EventLoop;

namespace ip232 {
inline constexpr uint8_t kEscape = 0xFF;
inline constexpr uint8_t kDcd = 0x01;  // modem to door
inline constexpr uint8_t kRi = 0x02;   // modem to door
inline constexpr uint8_t kDtr = 0x01;  // door to modem
}  // namespace ip232

class Ip232Line : public SocketLine {
 public:
  static std::unique_ptr<Ip232Line> open(EventLoop& loop, std::string_view host_port,
                                         std::string& error);

  void send(uint8_t byte) override;
  void send_bytes(std::span<const uint8_t> bytes) override;
  void set_dtr(bool on) override;
  void set_rts(bool) override {}        // the protocol has no RTS
  void set_speed(uint32_t) override {}  // nor a speed or a format: the modem is virtual
  void set_format(const LineFormat&) override {}

 private:
  explicit Ip232Line(std::unique_ptr<SocketStream> stream);
  void decode(std::string_view bytes) override;

  bool escape_ = false;  // FF came last: a control byte or a data byte FF follows
};

}  // namespace tarvance
