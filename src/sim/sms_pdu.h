#pragma once
// Short messages as a GSM modem takes them from its DTE: the SMS-SUBMIT PDU of AT+CMGS in PDU
// mode, in hex, and the character sets of text mode. The simulated GSM modem decodes what a
// program sends so that its phone shows the number and text delivered; the door never links
// this (it writes its own messages).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvance::sms {

/// How the user data of a message is coded (from its data coding scheme).
enum class Alphabet { kGsm7, kEightBit, kUcs2 };

/// Where one part stands in a message sent in several (the concatenation header).
struct Part {
  int reference = 0;  // the same for every part of one message
  int total = 1;
  int sequence = 1;  // from 1
};

/// A decoded SMS-SUBMIT.
struct Submit {
  std::string smsc;         // the service centre given before the TPDU; empty when none
  uint8_t first_octet = 0;  // TP-MTI, TP-RD, TP-VPF, TP-SRR, TP-UDHI, TP-RP
  uint8_t reference = 0;    // TP-MR as the DTE gave it (the modem puts in its own)
  std::string number;       // the destination: "+14155550123" when international
  uint8_t number_type = 0;  // its type-of-address octet (0x91 international)
  uint8_t protocol = 0;     // TP-PID
  uint8_t coding = 0;       // TP-DCS
  Alphabet alphabet = Alphabet::kGsm7;
  bool report_requested = false;  // TP-SRR
  std::optional<Part> part;
  std::string text;  // UTF-8; eight-bit data as the bytes came
};

/// Decodes an SMS-SUBMIT written in hex as AT+CMGS=<tpdu_octets> takes it in PDU mode: an
/// optional SMSC part (its length octet, 00 for none), then exactly `tpdu_octets` octets of
/// TPDU. Returns false with the reason in `error` (and `submit` unspecified) when the hex, the
/// length or any field is wrong.
bool decode_submit(std::string_view hex, int tpdu_octets, Submit& submit, std::string& error);

/// The GSM 7-bit default alphabet with its extension table (after the escape 1Bh): unpacked
/// septets as UTF-8. An escape before a septet the table lacks gives that septet's own
/// character.
std::string gsm7_utf8(const std::vector<uint8_t>& septets);
/// UCS-2 (UTF-16 big-endian) as UTF-8; a lone surrogate or an odd byte becomes U+FFFD.
std::string ucs2_utf8(std::string_view bytes);
/// Text in hex pairs ("0041") as bytes; empty on a character that is not a hex digit or an
/// odd count.
std::optional<std::string> from_hex(std::string_view hex);

}  // namespace tarvance::sms
