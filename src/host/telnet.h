#pragma once
// The Telnet layer of a connection, for either end: what arrives is split into data, option
// negotiation and subnegotiations; each option's state is kept both ways so that negotiation
// cannot loop; what goes out is framed (IAC doubled in data and in subnegotiation values).

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace tarvance {

namespace telnet {
inline constexpr uint8_t kIac = 0xFF;
inline constexpr uint8_t kDont = 0xFE;
inline constexpr uint8_t kDo = 0xFD;
inline constexpr uint8_t kWont = 0xFC;
inline constexpr uint8_t kWill = 0xFB;
inline constexpr uint8_t kSb = 0xFA;
inline constexpr uint8_t kSe = 0xF0;

inline constexpr uint8_t kBinary = 0;
inline constexpr uint8_t kEcho = 1;
inline constexpr uint8_t kSga = 3;
inline constexpr uint8_t kComPort = 44;
inline constexpr uint8_t kSendLocation = 23;   // RFC 779: where the caller is
inline constexpr uint8_t kTerminalSpeed = 32;  // RFC 1079, with its IS and SEND
inline constexpr uint8_t kIs = 0;
inline constexpr uint8_t kSend = 1;
}  // namespace telnet

/// COM-PORT-OPTION commands from the client; the server answers each with the code plus 100.
namespace comport {
inline constexpr uint8_t kSignature = 0;
inline constexpr uint8_t kSetBaudRate = 1;
inline constexpr uint8_t kSetDataSize = 2;
inline constexpr uint8_t kSetParity = 3;
inline constexpr uint8_t kSetStopSize = 4;
inline constexpr uint8_t kSetControl = 5;
inline constexpr uint8_t kNotifyLineState = 6;
inline constexpr uint8_t kNotifyModemState = 7;
inline constexpr uint8_t kFlowControlSuspend = 8;
inline constexpr uint8_t kFlowControlResume = 9;
inline constexpr uint8_t kSetLineStateMask = 10;
inline constexpr uint8_t kSetModemStateMask = 11;
inline constexpr uint8_t kPurgeData = 12;
inline constexpr uint8_t kServerOffset = 100;

inline constexpr uint8_t kControlFlowQuery = 0;
inline constexpr uint8_t kControlNoFlow = 1;
inline constexpr uint8_t kControlXonXoff = 2;
inline constexpr uint8_t kControlHardware = 3;
inline constexpr uint8_t kControlBreakQuery = 4;
inline constexpr uint8_t kControlBreakOn = 5;
inline constexpr uint8_t kControlBreakOff = 6;
inline constexpr uint8_t kControlDtrQuery = 7;
inline constexpr uint8_t kControlDtrOn = 8;
inline constexpr uint8_t kControlDtrOff = 9;
inline constexpr uint8_t kControlRtsQuery = 10;
inline constexpr uint8_t kControlRtsOn = 11;
inline constexpr uint8_t kControlRtsOff = 12;

inline constexpr uint8_t kModemDcd = 0x80;
inline constexpr uint8_t kModemRi = 0x40;
inline constexpr uint8_t kModemDsr = 0x20;
inline constexpr uint8_t kModemCts = 0x10;
inline constexpr uint8_t kModemDeltaDcd = 0x08;
inline constexpr uint8_t kModemTrailingRi = 0x04;
inline constexpr uint8_t kModemDeltaDsr = 0x02;
inline constexpr uint8_t kModemDeltaCts = 0x01;
}  // namespace comport

class TelnetConnection {
 public:
  /// The longest subnegotiation kept (its option byte and value): more than any option this
  /// system speaks needs. A longer one is read to its end and dropped, so that an end that
  /// never closes one cannot make this end hold an ever longer frame.
  static constexpr size_t kMaxSubnegotiation = 256;

  struct Handlers {
    std::function<void(std::string_view)> write;           // bytes to put on the connection
    std::function<void(uint8_t)> data;                     // a data byte that arrived
    std::function<void(std::string_view)> subnegotiation;  // option byte, then its value
    std::function<void()> options_changed;                 // an option was agreed or dropped
  };
  /// `we_may(option)`: whether this end agrees to perform the option (answers DO with WILL);
  /// `they_may(option)`: whether it agrees to the other end performing it (WILL with DO).
  TelnetConnection(Handlers handlers, std::function<bool(uint8_t)> we_may,
                   std::function<bool(uint8_t)> they_may);

  /// Takes bytes as they arrived from the other end.
  void receive(std::string_view bytes);

  /// Asks to perform `option` (WILL), or asks the other end to (DO); nothing when the option
  /// is already in that state or the request is still unanswered.
  void request_will(uint8_t option);
  void request_do(uint8_t option);
  bool we_will(uint8_t option) const { return we_will_[option]; }
  bool they_will(uint8_t option) const { return they_will_[option]; }

  /// Data bytes, with IAC doubled.
  void send_data(std::string_view bytes);
  /// IAC SB option value IAC SE, with IAC doubled in the value.
  void send_subnegotiation(uint8_t option, std::string_view value);

 private:
  void negotiate(uint8_t verb, uint8_t option);
  void keep_in_subnegotiation(uint8_t b);
  void send_verb(uint8_t verb, uint8_t option);

  enum class Parse { kData, kIac, kVerb, kSb, kSbIac };

  Handlers handlers_;
  std::function<bool(uint8_t)> we_may_, they_may_;
  Parse parse_ = Parse::kData;
  uint8_t verb_ = 0;
  std::string sb_;
  bool sb_too_long_ = false;
  // Option states per direction, and the requests this end has sent and not seen answered.
  bool we_will_[256] = {};
  bool they_will_[256] = {};
  bool requested_will_[256] = {};
  bool requested_do_[256] = {};
};

}  // namespace tarvance
