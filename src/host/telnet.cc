// Implementation details: a byte-at-a-time parser with five states (data, after IAC, after a
// verb, inside a subnegotiation, after IAC inside one). Negotiation follows the rule that a
// request is answered only when it changes the option's state: a WILL or DO this end sent
// itself is not answered again when the other end agrees, and a refusal is sent only for an
// option this end does not take, so two ends can never bounce requests back and forth. Other
// Telnet commands (NOP, GA, a stray SE) carry nothing for a byte stream and are dropped. A
// subnegotiation is kept up to kMaxSubnegotiation bytes; past that it is only read to its end.

#include "host/telnet.h"

namespace tarvance {

TelnetConnection::TelnetConnection(Handlers handlers, std::function<bool(uint8_t)> we_may,
                                   std::function<bool(uint8_t)> they_may)
    : handlers_(std::move(handlers)), we_may_(std::move(we_may)), they_may_(std::move(they_may)) {}

void TelnetConnection::send_verb(uint8_t verb, uint8_t option) {
  if (verb == telnet::kWill) requested_will_[option] = true;
  if (verb == telnet::kDo) requested_do_[option] = true;
  char frame[3] = {static_cast<char>(telnet::kIac), static_cast<char>(verb),
                   static_cast<char>(option)};
  handlers_.write(std::string_view(frame, 3));
}

void TelnetConnection::request_will(uint8_t option) {
  if (we_will_[option] || requested_will_[option]) return;
  send_verb(telnet::kWill, option);
}

void TelnetConnection::request_do(uint8_t option) {
  if (they_will_[option] || requested_do_[option]) return;
  send_verb(telnet::kDo, option);
}

void TelnetConnection::send_data(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (char c : bytes) {
    out += c;
    if (static_cast<uint8_t>(c) == telnet::kIac) out += c;
  }
  handlers_.write(out);
}

void TelnetConnection::send_subnegotiation(uint8_t option, std::string_view value) {
  std::string frame;
  frame += static_cast<char>(telnet::kIac);
  frame += static_cast<char>(telnet::kSb);
  frame += static_cast<char>(option);
  for (char c : value) {
    frame += c;
    if (static_cast<uint8_t>(c) == telnet::kIac) frame += c;
  }
  frame += static_cast<char>(telnet::kIac);
  frame += static_cast<char>(telnet::kSe);
  handlers_.write(frame);
}

void TelnetConnection::negotiate(uint8_t verb, uint8_t option) {
  bool changed = false;
  switch (verb) {
    case telnet::kDo:
      if (!we_may_(option)) {
        send_verb(telnet::kWont, option);
      } else if (!we_will_[option]) {
        we_will_[option] = changed = true;
        if (!requested_will_[option]) send_verb(telnet::kWill, option);
      }
      requested_will_[option] = false;
      break;
    case telnet::kDont:
      if (we_will_[option]) {
        we_will_[option] = false;
        changed = true;
        if (!requested_will_[option]) send_verb(telnet::kWont, option);
      }
      requested_will_[option] = false;
      break;
    case telnet::kWill:
      if (!they_may_(option)) {
        send_verb(telnet::kDont, option);
      } else if (!they_will_[option]) {
        they_will_[option] = changed = true;
        if (!requested_do_[option]) send_verb(telnet::kDo, option);
      }
      requested_do_[option] = false;
      break;
    case telnet::kWont:
      if (they_will_[option]) {
        they_will_[option] = false;
        changed = true;
        if (!requested_do_[option]) send_verb(telnet::kDont, option);
      }
      requested_do_[option] = false;
      break;
  }
  if (changed && handlers_.options_changed) handlers_.options_changed();
}

void TelnetConnection::keep_in_subnegotiation(uint8_t b) {
  if (sb_.size() < kMaxSubnegotiation) {
    sb_ += static_cast<char>(b);
  } else {
    sb_too_long_ = true;
  }
}

void TelnetConnection::receive(std::string_view bytes) {
  for (char c : bytes) {
    uint8_t b = static_cast<uint8_t>(c);
    switch (parse_) {
      case Parse::kData:
        if (b == telnet::kIac) {
          parse_ = Parse::kIac;
        } else {
          handlers_.data(b);
        }
        break;
      case Parse::kIac:
        parse_ = Parse::kData;
        if (b == telnet::kIac) {
          handlers_.data(b);
        } else if (b == telnet::kSb) {
          sb_.clear();
          sb_too_long_ = false;
          parse_ = Parse::kSb;
        } else if (b >= telnet::kWill) {
          verb_ = b;
          parse_ = Parse::kVerb;
        }
        break;
      case Parse::kVerb:
        parse_ = Parse::kData;
        negotiate(verb_, b);
        break;
      case Parse::kSb:
        if (b == telnet::kIac) {
          parse_ = Parse::kSbIac;
        } else {
          keep_in_subnegotiation(b);
        }
        break;
      case Parse::kSbIac:
        if (b == telnet::kIac) {
          keep_in_subnegotiation(b);
          parse_ = Parse::kSb;
        } else {
          parse_ = Parse::kData;
          if (b == telnet::kSe && !sb_.empty() && !sb_too_long_ && handlers_.subnegotiation) {
            handlers_.subnegotiation(sb_);
          }
        }
        break;
    }
  }
}

}  // namespace tarvance
