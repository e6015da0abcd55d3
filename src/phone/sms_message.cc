// Implementation details: the 7-bit alphabet shares most printable ASCII with ASCII itself;
// "@", "$" and "_" sit elsewhere, nine characters ("^{}\[~]|" and the euro) take the escape to
// the extension table, and "`" has no place. Septets are packed low bits first, eight to seven
// octets; the number's digits are written as swapped nibbles, an odd count padded with F.

#include "phone/sms_message.h"

#include <cctype>

namespace tarvance {

namespace {

constexpr uint8_t kEscapeSeptet = 0x1B;
constexpr char kHex[] = "0123456789ABCDEF";

void put_octet(std::string& hex, unsigned octet) {
  hex += kHex[(octet >> 4) & 0xF];
  hex += kHex[octet & 0xF];
}

// The septets of one character: the basic table's, or the escape and the extension's; empty
// when the alphabet lacks it.
std::string septets_of(uint8_t c) {
  switch (c) {
    case '@': return std::string(1, '\0');
    case '$': return "\x02";
    case '_': return "\x11";
    case '\n': return "\n";
    case '\r': return "\r";
    case '^': return "\x1B\x14";
    case '{': return "\x1B\x28";
    case '}': return "\x1B\x29";
    case '\\': return "\x1B\x2F";
    case '[': return "\x1B\x3C";
    case '~': return "\x1B\x3D";
    case ']': return "\x1B\x3E";
    case '|': return "\x1B\x40";
    default: break;
  }
  if ((c >= 0x20 && c <= 0x23) || (c >= 0x25 && c <= 0x3F) || (c >= 'A' && c <= 'Z') ||
      (c >= 'a' && c <= 'z')) {
    return std::string(1, static_cast<char>(c));
  }
  return "";
}

bool is_separator(uint8_t c) { return c == '-' || c == ' ' || c == '.'; }

}  // namespace

std::optional<std::string> international_number(const Text& phone, int country_code) {
  const std::string_view p = phone.view();
  // AAA-EEE-NNNN: 12 characters, separators at 4 and 8.
  if (p.size() != 12 || !is_separator(p[3]) || !is_separator(p[7])) return std::nullopt;
  std::string digits = std::to_string(country_code);
  for (size_t i = 0; i < p.size(); ++i) {
    if (i == 3 || i == 7) continue;
    if (!std::isdigit(static_cast<unsigned char>(p[i]))) return std::nullopt;
    digits += p[i];
  }
  return digits;
}

std::string shown_number(const std::string& international, int country_code) {
  const std::string cc = std::to_string(country_code);
  if (!international.starts_with(cc) || international.size() != cc.size() + 10) {
    return "+" + international;
  }
  const std::string n = international.substr(cc.size());
  return "+" + cc + " " + n.substr(0, 3) + " " + n.substr(3, 3) + " " + n.substr(6);
}

std::string gsm7_septets(std::string_view text) {
  std::string out;
  for (char ch : text) {
    const std::string found = septets_of(static_cast<uint8_t>(ch));
    const std::string_view s = found.empty() ? std::string_view("?") : std::string_view(found);
    if (out.size() + s.size() > static_cast<size_t>(kSmsMaxSeptets)) break;
    out += s;
  }
  return out;
}

std::string sms_plain_text(std::string_view text) {
  std::string out;
  for (char ch : text) {
    const uint8_t c = static_cast<uint8_t>(ch);
    out += (c >= 0x20 && c < 0x7F) ? ch : '?';
    if (out.size() == static_cast<size_t>(kSmsMaxSeptets)) break;
  }
  return out;
}

std::string submit_pdu(const std::string& international, std::string_view text,
                       int& tpdu_octets) {
  std::string hex = "00";  // no service centre: the SIM's own
  put_octet(hex, 0x11);    // SMS-SUBMIT, validity period relative
  put_octet(hex, 0x00);    // message reference: the modem's own
  put_octet(hex, static_cast<unsigned>(international.size()));
  put_octet(hex, 0x91);    // international, ISDN numbering plan
  for (size_t i = 0; i < international.size(); i += 2) {
    const unsigned low = static_cast<unsigned>(international[i] - '0');
    const unsigned high = i + 1 < international.size()
                              ? static_cast<unsigned>(international[i + 1] - '0')
                              : 0xF;
    put_octet(hex, (high << 4) | low);
  }
  put_octet(hex, 0x00);  // protocol: plain
  put_octet(hex, 0x00);  // data coding: the 7-bit default alphabet
  put_octet(hex, 0xFF);  // validity: the longest
  const std::string septets = gsm7_septets(text);
  put_octet(hex, static_cast<unsigned>(septets.size()));
  unsigned bits = 0, count = 0;
  for (char s : septets) {
    bits |= (static_cast<unsigned>(s) & 0x7F) << count;
    count += 7;
    while (count >= 8) {
      put_octet(hex, bits & 0xFF);
      bits >>= 8;
      count -= 8;
    }
  }
  if (count > 0) put_octet(hex, bits & 0xFF);
  tpdu_octets = static_cast<int>(hex.size() / 2) - 1;
  return hex;
}

}  // namespace tarvance
