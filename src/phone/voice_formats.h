#pragma once
// The audio formats a voice modem offers, as its answer to AT+VSM=? lists them, and the choice
// of the one the door plays. Modems number their formats differently (V.253's method codes, or
// a chipset vendor's own from 128 up), so a format is known by its name and its bits a sample,
// as vgetty knows it, and selected by the number the modem gave it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/speech.h"

namespace tarvance {

/// One format of an AT+VSM=? answer.
struct OfferedFormat {
  int code = 0;      // the method number: AT+VSM=<code>,8000 selects it
  std::string name;  // as the modem spells it: "UNSIGNED PCM", "8-BIT LINEAR"
  int bits = 0;      // bits a sample where the modem says (V.253's third field); 0 where not
  bool at_telephone_rate = false;  // 8000 samples a second is among its rates
  /// What the door makes of it; empty for a format the door cannot make (ADPCM, A-law, CELP,
  /// signed 8-bit or unsigned 16-bit PCM).
  std::optional<SampleFormat> format;
};

/// The formats an answer to AT+VSM=? lists, one a line, in the modem's order. A line that
/// lists none (blank, OK, the command's echo) is passed over, and so is one that cannot be
/// read as "<code>,"<name>",...".
std::vector<OfferedFormat> parse_offered_formats(const std::vector<std::string>& lines);

/// The line speed, in bits a second, that audio in `format` at 8000 samples a second takes:
/// ten bits on the wire for each byte (80000 for one byte a sample, 160000 for two).
uint32_t speed_needed(SampleFormat format);

/// The format the door plays: the first of `offered` that the door can make at 8000 samples a
/// second and a line of `speed` bits a second carries; null when there is none.
const OfferedFormat* choose_format(const std::vector<OfferedFormat>& offered, uint32_t speed);

/// The offered formats for the sysop, in the modem's order, each with its number and what the
/// door makes of it: `4 "G.711 ULAW" (u-law), 0 "SIGNED PCM" 16 bits (16-bit linear, needs
/// 160000 bit/s), 2 "ADPCM" (not made by the door)`. "none" when the list is empty.
std::string describe_offered(const std::vector<OfferedFormat>& offered, uint32_t speed);

}  // namespace tarvance
