#pragma once
// The bytes between the door and a voice modem in the voice class. To the modem go AT command
// lines and, while it plays (AT+VTX), audio in which every DLE byte is doubled, ended by
// DLE ETX. From the modem come result and information lines, and, shielded by DLE, what it
// hears on the telephone line: touch tones, busy and dial tone, silence. A touch tone comes as
// DLE <key>, once, or framed (DLE / at the tone's start, DLE <key> repeated while it lasts,
// DLE ~ at its end); either way it is one key pressed. XON and XOFF come unshielded from a
// modem that holds the door's output by them (AT+IFC=2,1).

#include <cstdint>
#include <string>
#include <string_view>

namespace tarvance {

namespace v253 {
inline constexpr uint8_t kDle = 0x10;
inline constexpr uint8_t kEtx = 0x03;  // after DLE: the end of the audio
inline constexpr uint8_t kCan = 0x18;  // after DLE: throw away what is not played yet
inline constexpr uint8_t kXon = 0x11;
inline constexpr uint8_t kXoff = 0x13;
}  // namespace v253

/// One thing a voice modem said.
struct VoiceInput {
  enum class Kind {
    kNothing,  // the byte completed nothing
    kLine,     // a result or information line, without its line end: "OK", "VCON", "0,8"
    kEvent,    // a DLE event other than a touch tone: 'b' busy, 'd' dial tone, 's' silence ...
    kKey,      // a touch tone: '0' to '9', '*', '#', 'A' to 'D'
    kXon,      // the modem takes the door's output again
    kXoff,     // the modem holds the door's output
  };
  Kind kind = Kind::kNothing;
  std::string line;  // for kLine
  char code = 0;     // for kEvent and kKey
};

/// Takes a voice modem's bytes apart, one at a time.
class VoiceInputReader {
 public:
  /// The longest line kept; the rest of a longer one is dropped.
  static constexpr size_t kMaxLine = 160;

  /// Takes the next byte from the modem; what it completes.
  VoiceInput take(uint8_t byte);

 private:
  bool dle_ = false;        // a DLE came last
  bool in_tone_ = false;    // between DLE / and DLE ~
  bool tone_told_ = false;  // this framed tone's key was told already
  std::string line_;
};

/// Whether `code` after a DLE is a touch tone's key.
bool is_touch_tone(char code);

/// What the DLE event `code` means, for the log: "busy tone", "dial tone", "silence", "loop
/// current broken" ...; "DLE <code>" for one the door does not know.
std::string event_name(char code);

/// Appends `audio` to `out` with every DLE byte doubled, as the modem takes it while it plays.
void append_shielded(std::string_view audio, std::string& out);

}  // namespace tarvance
