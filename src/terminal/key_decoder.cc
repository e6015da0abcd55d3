// Implementation details: Alt and a key reach a terminal program in two ways. Most terminals
// send ESC and the key (xterm's metaSendsEscape, tmux, screen, the Linux console); others set
// the key's top bit (8-bit meta), which in a UTF-8 terminal arrives either as that byte alone,
// which is no UTF-8, or as the UTF-8 of U+0080 plus the key. A character of U+0080 to U+00FF
// is taken as meta only when code page 437 has no such character, so é or ü typed by the sysop
// stay themselves. ESC and any key but x passes both on: only Alt-X means anything to the door.

#include "terminal/key_decoder.h"

#include <cstring>
#include <cwchar>
#include <optional>

#include "host/cp437.h"

namespace tarvance {

uint8_t ascii_scan_code(int ch) {
  static const char* const rows[4][2] = {{"1234567890-=", "!@#$%^&*()_+"},
                                         {"qwertyuiop[]", "QWERTYUIOP{}"},
                                         {"asdfghjkl;'`", "ASDFGHJKL:\"~"},
                                         {"zxcvbnm,./", "ZXCVBNM<>?"}};
  static const uint8_t first[4] = {2, 16, 30, 44};
  if (ch == ' ') return 57;
  if (ch == '\\' || ch == '|') return 43;
  for (int r = 0; r < 4; ++r) {
    for (const char* row : rows[r]) {
      const char* p = ch > 0 && ch < 128 ? std::strchr(row, ch) : nullptr;
      if (p != nullptr) return static_cast<uint8_t>(first[r] + (p - row));
    }
  }
  return 0;
}

void KeyDecoder::byte(uint8_t b) {
  if (missing_ > 0) {
    if ((b & 0xC0) == 0x80) {
      partial_ = partial_ << 6 | (b & 0x3F);
      if (--missing_ == 0) character(partial_);
      return;
    }
    // The lead byte began no character: it was a key with the meta bit.
    missing_ = 0;
    meta(partial_lead_);
  }
  if (b < 0x80) {
    character(b);
  } else if (!utf8_) {
    wint_t c = btowc(b);
    if (c != WEOF) {
      character(static_cast<char32_t>(c));
    } else {
      meta(b);
    }
  } else if (b >= 0xC2 && b <= 0xF4) {
    partial_lead_ = b;
    missing_ = b < 0xE0 ? 1 : b < 0xF0 ? 2 : 3;
    partial_ = b & (0x3F >> missing_);
  } else {
    meta(b);  // no UTF-8 begins with this byte
  }
}

void KeyDecoder::meta(uint8_t b) {
  flush_escape();
  uint8_t code = ascii_scan_code(b & 0x7F);
  if (code != 0) keyboard_.press(0, code);
}

void KeyDecoder::flush_escape() {
  if (!escape_) return;
  escape_ = false;
  keyboard_.press(27, 1);
}

void KeyDecoder::character(char32_t c) {
  if (escape_) {
    escape_ = false;
    if (c == 'x' || c == 'X') {
      keyboard_.press_alt_x();
      return;
    }
    keyboard_.press(27, 1);
  }
  if (c == 27) {
    escape_ = true;
  } else if (c == '\r' || c == '\n') {
    keyboard_.press(13, scan::kEnter);
  } else if (c == 127 || c == 8) {
    keyboard_.press(8, scan::kBackspace);
  } else if (c == '\t') {
    keyboard_.press(9, 15);
  } else if (c < 32) {
    keyboard_.press(static_cast<uint8_t>(c), 0);
  } else if (c < 127) {
    keyboard_.press(static_cast<uint8_t>(c), ascii_scan_code(static_cast<int>(c)));
  } else if (std::optional<uint8_t> pc = cp437_from_unicode(c)) {
    keyboard_.press(*pc, 0);
  } else if (c <= 0xFF) {
    meta(static_cast<uint8_t>(c));
  }
}

}  // namespace tarvance
