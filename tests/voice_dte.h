#pragma once
// The door's side of a voice modem in a test, on simulated time: types AT commands, reads what
// comes back, and plays audio as a door must, each DLE doubled, at the port's speed, holding
// while the modem holds CTS low.

#include <cstdint>
#include <string>
#include <string_view>

#include "host/clock.h"
#include "host/event_loop.h"
#include "sim/voice_modem.h"

namespace tarvance::testing {

class VoiceDte {
 public:
  explicit VoiceDte(VoiceModemOptions options = {});

  /// Sends `line` and CR, then waits up to `timeout_ms` for `expect` to come back; whether it
  /// came. What came is in got().
  bool command(std::string_view line, std::string_view expect = "OK\r\n",
               int64_t timeout_ms = 2000);
  /// Waits up to `timeout_ms` for `text` among what has come since the last take().
  bool wait_for(std::string_view text, int64_t timeout_ms);
  void send(std::string_view bytes);
  void wait_ms(int64_t ms);
  /// Plays `audio` with its DLE bytes doubled, at the port's pace (`bytes_a_second`) and never
  /// while CTS is low; then DLE ETX when `end`. Returns once the last byte has gone.
  void play(std::string_view audio, bool end = true, int bytes_a_second = 11520);
  /// What has come from the modem since the last take(), given once.
  std::string take();
  const std::string& got() const { return got_; }

  SimClock clock;
  EventLoop loop{clock};
  VoiceModem modem;

 private:
  std::string got_;
};

/// A whole call on simulated time: a callee who answers on the first ringback and presses 1,
/// `audio` in `format` played after the key, and the hang-up. Gives the call as the modem
/// kept it (its recording, what arrived when); empty number when a step failed, with the
/// step in `error`.
VoiceModem::Call play_call(std::string_view audio, SampleFormat format, std::string& error);

}  // namespace tarvance::testing
