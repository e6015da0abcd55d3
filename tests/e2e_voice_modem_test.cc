// The modem simulator as a voice modem, served over RFC 2217, ip232 and a pseudo-terminal and
// driven through the door's own serial-line code: a call is dialled, a touch tone heard, speech
// played with its DLE bytes doubled, and the recording it keeps is read back by the ear.

#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <string>

#include "ear.h"
#include "host/child_process.h"
#include "host/clock.h"
#include "host/event_loop.h"
#include "host/serial_line.h"
#include "host/speech.h"
#include "sim/voice_modem.h"
#include "temp_dir.h"
#include "voice_modemsim.h"

namespace tarvance {
namespace {

constexpr int64_t kMs = 1000;
constexpr int64_t kS = 1000000;
const std::string kDleS(1, static_cast<char>(kDle));

using testing::Serve;

class VoiceModemsim : public ::testing::TestWithParam<Serve> {
 protected:
  // Waits for `text` in what the modem sent since the last take.
  bool wait_for(const std::string& text, int64_t ms) {
    return loop.wait_for([&] { return got.find(text) != std::string::npos; },
                         loop.now_us() + ms * kMs);
  }
  void send(const std::string& bytes) {
    line->send_bytes({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()});
  }
  bool command(const std::string& text, const std::string& expect = "OK\r\n", int64_t ms = 5000) {
    got.clear();
    send(text + "\r");
    return wait_for(expect, ms);
  }
  // The audio at 8000 bytes a second (a little ahead, as a door keeps the buffer fed), never
  // while CTS is low or after XOFF.
  void play(const std::string& audio) {
    std::string shielded;
    for (char c : audio) {
      shielded += c;
      if (static_cast<uint8_t>(c) == kDle) shielded += c;
    }
    shielded += kDleS + static_cast<char>(kEtx);
    int64_t start = loop.now_us();
    size_t sent = 0;
    bool xoff = false;
    while (sent < shielded.size()) {
      const int64_t now = loop.now_us();
      // Held up longer than the lead (a busy machine): the modem has played all it was sent
      // and starts again with the next byte, so the pace starts again from here too; making
      // up the time in one burst would overrun its buffer before its XOFF could come back.
      if ((now - start) * 8000 / kS > static_cast<int64_t>(sent)) {
        start = now - static_cast<int64_t>(sent) * kS / 8000;
      }
      size_t due = 400 + static_cast<size_t>((now - start) * 8000 / kS);
      while (sent < std::min(due, shielded.size()) && line->modem_lines().cts && !xoff) {
        line->send(static_cast<uint8_t>(shielded[sent++]));
      }
      loop.run_until(loop.now_us() + 5 * kMs);
      if (got.find('\x13') != std::string::npos)
        xoff = got.rfind('\x13') > got.rfind('\x11') || got.find('\x11') == std::string::npos;
    }
  }

  testing::TempDir dir;
  RealClock clock;
  EventLoop loop{clock};
  std::unique_ptr<SerialLine> line;
  std::string got;
};

TEST_P(VoiceModemsim, ACallIsPlayedAndKept) {
  std::string url, error;
  auto sim = testing::start_voice_modemsim(loop, dir,
                                           "voice-modem\n"
                                           "voice-formats u-law 8-bit\n"
                                           "voice-call 555-0123 answers after 0 ringbacks\n"
                                           "  press 1 after 1s\n"
                                           "  hangs-up after 20s with loop-break\n",
                                           GetParam(), url, error);
  ASSERT_TRUE(sim) << error;
  line = open_serial_line(loop, url, error);
  ASSERT_TRUE(line) << url << ": " << error;
  line->set_speed(115200);
  line->set_listener([this] {
    uint8_t b;
    while (line->receive(b)) got += static_cast<char>(b);
  });

  ASSERT_TRUE(command("ATE0")) << got;
  ASSERT_TRUE(command("AT+FCLASS=8")) << got;
  ASSERT_TRUE(command("AT+VSM=?")) << got;
  EXPECT_NE(got.find("4,\"G.711 ULAW\",8,0,(8000),(0),(0)"), std::string::npos) << got;
  // On a pseudo-terminal CTS never reaches the door: the modem sends XON and XOFF instead.
  ASSERT_TRUE(command(GetParam() == Serve::kPty ? "AT+IFC=2,1" : "AT+IFC=2,2")) << got;
  ASSERT_TRUE(command("AT+VSM=4,8000;+VLS=1;+VRN=1")) << got;
  ASSERT_TRUE(command("ATD5550123", "VCON\r\n", 10000)) << got;
  ASSERT_TRUE(command("AT+VTX", "CONNECT\r\n")) << got;
  ASSERT_TRUE(wait_for(kDleS + "1", 5000)) << got;
  std::string audio;
  ASSERT_TRUE(speak(SpeechSettings{}, spoken_digits("3140"), SampleFormat::kMulaw, audio, error))
      << error;
  play(audio);
  ASSERT_TRUE(wait_for("OK\r\n", 10000)) << got;
  ASSERT_TRUE(command("ATH")) << got;
  line.reset();  // the door leaves
  if (GetParam() == Serve::kPty) sim->terminate();
  ASSERT_TRUE(sim->wait(loop.now_us() + 30 * kS)) << sim->output();
  // It ends cleanly (by SIGTERM on a pseudo-terminal) and the sanitizers found nothing.
  EXPECT_EQ(sim->exit_code(), GetParam() == Serve::kPty ? 128 + SIGTERM : 0) << dir.read("sim.err");

  std::string listing = dir.read("calls/call-1.txt");
  ASSERT_NE(listing, "") << sim->output() << dir.read("sim.err");
  EXPECT_NE(listing.find("dialled 5550123 at "), std::string::npos) << listing;
  EXPECT_NE(listing.find("key 1 at "), std::string::npos) << listing;
  EXPECT_NE(listing.find("lost 0\n"), std::string::npos) << listing;
  EXPECT_NE(sim->output().find("call 1 kept in "), std::string::npos) << sim->output();
  testing::Sound sound;
  ASSERT_TRUE(testing::read_wav_file(dir.path() + "/calls/call-1.wav", sound, error)) << error;
  EXPECT_EQ(sound.samples.size(), audio.size());
  testing::Ear ear;
  ASSERT_TRUE(ear.prepare(TARVANCE_BINARY_DIR "/ear-references", testing::EarFormat::kMulaw, error))
      << error;
  EXPECT_EQ(testing::Ear::digits(ear.listen(sound)), "3140");
}

INSTANTIATE_TEST_SUITE_P(Lines, VoiceModemsim,
                         ::testing::Values(Serve::kRfc2217, Serve::kIp232, Serve::kPty),
                         [](const auto& info) { return testing::serve_name(info.param); });

TEST(VoiceModemsimOptions, RecordingsAreForTheVoiceModemAndNoCallersTerminal) {
  struct Case {
    std::vector<std::string> args;
    const char* says;
  };
  const Case cases[] = {
      {{"--recordings", "/tmp/x"}, "--recordings is for the voice modem"},
      {{"--voice", "--caller-port", "0"}, "the voice modem has no caller's terminal"},
  };
  for (const Case& c : cases) {
    RealClock clock;
    EventLoop loop(clock);
    testing::TempDir dir;
    std::vector<std::string> argv = {TARVANCE_MODEMSIM};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    std::string error;
    auto sim =
        ChildProcess::spawn(loop, {argv, {}, dir.path(), dir.path() + "/sim.err", true}, error);
    ASSERT_TRUE(sim) << error;
    ASSERT_TRUE(sim->wait(loop.now_us() + 30 * kS));
    EXPECT_EQ(*sim->exit_code(), 1);
    EXPECT_NE(dir.read("sim.err").find(c.says), std::string::npos) << dir.read("sim.err");
  }
}

}  // namespace
}  // namespace tarvance
