/*
 * Bytes from the modem gather in got_ through a listener, while the waits run the event loop on
 * simulated time until a wanted text is there or a deadline passes. Commands and audio both go to
 * the modem byte by byte, but only audio is paced and held by CTS. play_call() chains these steps
 * into one voice call and stops at the first that fails.
 */
#include "voice_dte.h"

#include <algorithm>

namespace tarvance::testing {

namespace {
constexpr int64_t kMs = 1000;
}

VoiceDte::VoiceDte(VoiceModemOptions options) : modem(loop, std::move(options)) {
  // The listener keeps `this`, so the object must stay at its address.
  modem.set_listener([this] {
    uint8_t b;
    while (modem.read_byte(b)) got_ += static_cast<char>(b);
  });
}

void VoiceDte::send(std::string_view bytes) {
  for (char c : bytes) modem.dte_byte(static_cast<uint8_t>(c));
}

void VoiceDte::wait_ms(int64_t ms) { loop.run_until(clock.now_us() + ms * kMs); }

bool VoiceDte::wait_for(std::string_view text, int64_t timeout_ms) {
  return loop.wait_for([&] { return got_.find(text) != std::string::npos; },
                       clock.now_us() + timeout_ms * kMs);
}

bool VoiceDte::command(std::string_view line, std::string_view expect, int64_t timeout_ms) {
  // Drops earlier answers, or an old OK would satisfy the new wait at once.
  take();
  send(line);
  send("\r");
  return wait_for(expect, timeout_ms);
}

std::string VoiceDte::take() {
  std::string s;
  s.swap(got_);
  return s;
}

void VoiceDte::play(std::string_view audio, bool end, int bytes_a_second) {
  std::string shielded;
  shielded.reserve(audio.size() + audio.size() / 64 + 2);
  for (char c : audio) {
    shielded += c;
    if (static_cast<uint8_t>(c) == kDle) shielded += c;
  }
  if (end) {
    shielded += static_cast<char>(kDle);
    shielded += static_cast<char>(kEtx);
  }
  // A millisecond's worth of bytes at a time, each only while CTS is on, as a UART with a
  // small FIFO and hardware flow control sends.
  const int per_ms = std::max(1, bytes_a_second / 1000);
  size_t i = 0;
  while (i < shielded.size()) {
    for (int k = 0; k < per_ms && i < shielded.size() && modem.lines().cts; ++k) {
      modem.dte_byte(static_cast<uint8_t>(shielded[i++]));
    }
    wait_ms(1);
  }
}

VoiceModem::Call play_call(std::string_view audio, SampleFormat format, std::string& error) {
  VoiceModemOptions options;
  options.formats = {format};
  VoiceDte dte(options);
  dte.modem.on_dial(VoiceCallee::answers(1).presses_after("1", 2000));
  const char* step = nullptr;
  if (!dte.command("AT+FCLASS=8")) {
    step = "AT+FCLASS=8";
  } else if (!dte.command("AT+VLS=1")) {
    step = "AT+VLS=1";
  } else if (!dte.command("ATD5550123", "VCON\r\n", 60000)) {
    step = "ATD";
  } else if (!dte.command("AT+VTX", "CONNECT\r\n")) {
    step = "AT+VTX";
  } else if (!dte.wait_for(std::string{char(kDle)} + "1", 10000)) {
    step = "the key";
  } else {
    dte.play(audio);
    // The take() inside the AT+VTX command removed earlier OKs, so this one came after it.
    if (!dte.wait_for("OK\r\n", 60000)) {
      step = "the end of the audio";
    } else if (!dte.command("ATH")) {
      step = "ATH";
    }
  }
  if (step != nullptr) {
    error = std::string("the call failed at ") + step + ": " + dte.got();
    return VoiceModem::Call{};
  }
  return dte.modem.calls().back();
}

}  // namespace tarvance::testing
