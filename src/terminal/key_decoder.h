#pragma once
// What the sysop's terminal sends, byte by byte, as the keys of a PC keyboard with their scan
// codes: UTF-8 or the locale's 8-bit characters, Alt as an ESC prefix or as 8-bit meta.

#include <cstdint>

#include "pc/keyboard.h"

namespace tarvance {

class KeyDecoder {
 public:
  /// Presses the decoded keys on `keyboard`; `utf8`: the terminal's locale is UTF-8.
  KeyDecoder(Keyboard& keyboard, bool utf8) : keyboard_(keyboard), utf8_(utf8) {}

  /// One byte the terminal sent that curses did not recognise as a key of its own.
  void byte(uint8_t b);
  /// A key curses recognised (a cursor or function key) comes next: an ESC still waiting was
  /// the Escape key.
  void before_other_key() { flush_escape(); }
  /// The terminal sent nothing more within curses' escape delay: an ESC still waiting was the
  /// Escape key.
  void pause() { flush_escape(); }

 private:
  void character(char32_t c);
  void meta(uint8_t b);
  void flush_escape();

  Keyboard& keyboard_;
  bool utf8_;
  bool escape_ = false;       // an ESC that may begin Alt and a key
  char32_t partial_ = 0;      // a UTF-8 character begun
  uint8_t partial_lead_ = 0;  // its first byte
  int missing_ = 0;           // its continuation bytes still to come
};

/// The PC scan code of a printable ASCII character on a US keyboard, or 0.
uint8_t ascii_scan_code(int ch);

}  // namespace tarvance
