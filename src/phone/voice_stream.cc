// Implementation details: a DLE makes the next byte a code. Lines end at CR or LF; an empty
// line (the blank of "\r\nOK\r\n") completes nothing. XON and XOFF are told wherever they
// come outside a DLE code, and so never land in a line. A framed tone's key is told at its
// first DLE <key>; the repeats and the DLE ~ that ends it are not, so one press is one key
// however long the callee holds it.

#include "phone/voice_stream.h"

namespace tarvance {

bool is_touch_tone(char code) {
  return (code >= '0' && code <= '9') || code == '*' || code == '#' || (code >= 'A' && code <= 'D');
}

VoiceInput VoiceInputReader::take(uint8_t byte) {
  VoiceInput in;
  if (dle_) {
    dle_ = false;
    const char code = static_cast<char>(byte);
    if (code == '/') {
      in_tone_ = true;
      tone_told_ = false;
    } else if (code == '~') {
      in_tone_ = false;
    } else if (is_touch_tone(code)) {
      if (in_tone_ && tone_told_) return in;
      tone_told_ = true;
      in.kind = VoiceInput::Kind::kKey;
      in.code = code;
    } else {
      in.kind = VoiceInput::Kind::kEvent;
      in.code = code;
    }
    return in;
  }
  switch (byte) {
    case v253::kDle: dle_ = true; return in;
    case v253::kXon: in.kind = VoiceInput::Kind::kXon; return in;
    case v253::kXoff: in.kind = VoiceInput::Kind::kXoff; return in;
    case '\r':
    case '\n':
      if (line_.empty()) return in;
      in.kind = VoiceInput::Kind::kLine;
      in.line.swap(line_);
      return in;
    default:
      if (byte >= 0x20 && byte < 0x7F && line_.size() < kMaxLine) line_ += static_cast<char>(byte);
      return in;
  }
}

std::string event_name(char code) {
  switch (code) {
    case 'a': return "answer tone";
    case 'b':
    case 'K': return "busy tone";
    case 'c':
    case 'm': return "fax calling tone";
    case 'd':
    case 'i': return "dial tone";
    case 'e':
    case 'f': return "data calling tone";
    case 'h': return "handset on hook";
    case 'H': return "handset off hook";
    case 'l': return "loop current broken";
    case 'L': return "line polarity reversed";
    case 'J': return "special information tone";
    case 'q': return "quiet after a voice";
    case 's': return "silence";
    case 'r': return "ringback";
    case 'R': return "ring";
    case 'u': return "transmit buffer ran dry";
    case 'o': return "receive buffer overrun";
    case 'v':
    case 'V': return "a voice";
    default: {
      const uint8_t b = static_cast<uint8_t>(code);
      if (b >= 0x21 && b < 0x7F) return std::string("DLE ") + code;
      static const char kHex[] = "0123456789ABCDEF";
      return std::string("DLE ") + kHex[b >> 4] + kHex[b & 0xF] + "h";
    }
  }
}

void append_shielded(std::string_view audio, std::string& out) {
  for (char c : audio) {
    out += c;
    if (static_cast<uint8_t>(c) == v253::kDle) out += c;
  }
}

}  // namespace tarvance
