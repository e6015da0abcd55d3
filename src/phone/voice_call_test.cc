/*
 * Runs whole voice sessions against a simulated modem on simulated time, then checks the outcome
 * of the call, the steps logged and the audio the modem recorded for the callee. Rig joins clock,
 * event loop, line and session; the tests that need another line, other waits or a hook of their
 * own build the same parts by hand. The order is fixed: start() readies the modem, on_dial() says
 * how the callee will behave, and only then is the call placed. The prompt is a single byte value
 * that the words never hold, so a recording shows by itself where the words began.
 */
#include "phone/voice_call.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "host/clock.h"
#include "host/event_loop.h"
#include "sim/voice_modem.h"

namespace tarvance {
namespace {

// Both constants are in microseconds, the unit of the clock's now_us() and of the modem's time
// stamps. The callee's delays and VoiceCallTimes are in milliseconds and take plain numbers
// instead.
constexpr int64_t kMs = 1000;
constexpr int64_t kS = 1000000;
constexpr uint8_t kPromptByte = 0x40;

using Kind = VoiceCallee::Kind;
using Leaves = VoiceCallee::Leaves;

// A voice modem on a pty: the line shows CTS on, whatever the modem does with it.
class PtyVoiceLine : public VoiceLine {
 public:
  using VoiceLine::VoiceLine;
  // With CTS shown on at all times, the door cannot learn from the line that the modem's buffer is
  // full. A test on this line passes only if XOFF or the door's own pace keeps the buffer from
  // overflowing.
  ModemLines modem_lines() const override {
    ModemLines l = VoiceLine::modem_lines();
    l.cts = true;
    return l;
  }
};

// The prompt: 2 s of one byte value. The words: 6 s running through every byte value (DLE
// among them), the code said once at 3 s.
const std::string kPrompt(2 * kTelephoneRate, static_cast<char>(kPromptByte));
// `bytes` counts bytes, not time: 6 * 8000 is 6 s at 8 bits a sample but 3 s at 16 bits.
std::string words_audio(size_t bytes = 6 * kTelephoneRate) {
  std::string w;
  for (size_t i = 0; w.size() < bytes; ++i) {
    // Steps of 7 modulo 256 reach each byte value once in 256 bytes, as 7 is odd: 1, 8, 15 and so
    // on, with DLE (0x10) at i = 185. A byte lost, doubled or moved therefore shows in a
    // comparison.
    uint8_t b = static_cast<uint8_t>(i * 7 + 1);
    // The prompt's value is swapped for the next one, or words_start() would take it for prompt: i
    // = 9 gives 9 * 7 + 1 = 64 = 0x40, which goes in as 0x41.
    w += static_cast<char>(b == kPromptByte ? b + 1 : b);
  }
  return w;
}
const std::string kWords = words_audio();
constexpr size_t kHeardAt = 3 * kTelephoneRate;

// The order of the members matters. The session holds references to the loop and the line, and its
// hook writes to `steps`, so it is declared last: it is built after them and destroyed before
// them, while its destructor may still hang up and log.
struct Rig {
  // The default speed of 115200 bit/s carries 8-bit audio but not 16-bit, so a test that wants
  // 16-bit samples played has to ask for a faster line. The `each_wait` hook is left empty.
  explicit Rig(VoiceModemOptions options = {}, AudioPacing pacing = AudioPacing::kCts,
               uint32_t speed = 115200, bool pty = false)
      : line(pty ? std::make_unique<PtyVoiceLine>(loop, options)
                 : std::make_unique<VoiceLine>(loop, options)),
        session(loop, *line, pacing, speed,
                {[this](const std::string& s) { steps.push_back(s); }, {}}) {}

  VoiceModem& modem() { return line->modem(); }
  // Matches any part of a step, so a test can name the words that matter and leave out times it
  // does not check.
  bool stepped(std::string_view text) const {
    return std::any_of(steps.begin(), steps.end(),
                       [&](const std::string& s) { return s.find(text) != std::string::npos; });
  }
  std::string all_steps() const {
    std::string out;
    for (const std::string& s : steps) out += s + "\n";
    return out;
  }
  // The callee is set before the dial, since the modem needs to know how to answer when ATDT
  // reaches it. `heard_at` stays at 3 s of 8-bit audio whatever `words` is given.
  CallOutcome call(VoiceCallee callee, const std::string& words = kWords) {
    modem().on_dial(std::move(callee));
    return session.call("555-0123", kPrompt, words, kHeardAt);
  }
  // Returns void because ASSERT_TRUE needs it. A failed assertion leaves only this function, not
  // the test that called it.
  void start() {
    std::string error;
    ASSERT_TRUE(session.start(error)) << error << "\n" << all_steps();
  }

  SimClock clock;
  EventLoop loop{clock};
  std::unique_ptr<VoiceLine> line;
  std::vector<std::string> steps;
  VoiceModemSession session;
};

// Where the words begin in a call's recording: the first byte that is not the prompt's.
size_t words_start(const std::string& recorded) {
  // Without any byte of the words the result is the size of the recording, so "start < size" means
  // that words were heard. An empty recording gives 0, equal to its size, and counts as no words.
  size_t i = recorded.find_first_not_of(static_cast<char>(kPromptByte));
  return i == std::string::npos ? recorded.size() : i;
}

TEST(VoiceCall, TheModemIsPutInTheVoiceClassWithTheFirstFormatThatFits) {
  struct Case {
    const char* name;
    VsmStyle style;
    std::vector<SampleFormat> formats;
    uint32_t speed;
    const char* vsm;  // the command that chose
    SampleFormat chosen;
  };
  // The speeds decide the choice. A 16-bit format needs 8000 samples * 2 bytes * 10 bits on the
  // line = 160000 bit/s, too much for 115200 but not for 230400; an 8-bit one needs half, 80000.
  // The number in AT+VSM is the one the modem listed, which differs between the two styles, not
  // the place in the list.
  const Case cases[] = {
      {"V.253, 8-bit first",
       VsmStyle::kV253,
       {SampleFormat::kLinear8, SampleFormat::kMulaw},
       115200,
       "AT+VSM=1,8000",
       SampleFormat::kLinear8},
      {"V.253, 16-bit too fast for 115200",
       VsmStyle::kV253,
       {SampleFormat::kLinear16, SampleFormat::kMulaw},
       115200,
       "AT+VSM=4,8000",
       SampleFormat::kMulaw},
      {"V.253, 16-bit at 230400",
       VsmStyle::kV253,
       {SampleFormat::kLinear16, SampleFormat::kMulaw},
       230400,
       "AT+VSM=0,8000",
       SampleFormat::kLinear16},
      {"vendor numbers",
       VsmStyle::kVendor,
       {SampleFormat::kLinear16, SampleFormat::kLinear8},
       115200,
       "AT+VSM=128,8000",
       SampleFormat::kLinear8},
  };
  for (const Case& c : cases) {
    VoiceModemOptions o;
    o.vsm_style = c.style;
    o.formats = c.formats;
    Rig rig(o, AudioPacing::kCts, c.speed);
    rig.start();
    EXPECT_EQ(rig.session.format(), c.chosen) << c.name;
    EXPECT_EQ(rig.modem().format(), c.chosen) << c.name;
    EXPECT_TRUE(rig.modem().voice_mode()) << c.name;
    const std::string sent = rig.modem().transcript().to_modem();
    // The carriage return is part of the search, so that a longer command starting with the same
    // text does not match.
    EXPECT_NE(sent.find(std::string(c.vsm) + "\r"), std::string::npos) << c.name << ": " << sent;
    EXPECT_NE(sent.find("AT+FCLASS=8\r"), std::string::npos) << c.name;
    EXPECT_NE(sent.find("AT+IFC=2,2\r"), std::string::npos) << c.name;
    // Formats too fast for the line are counted too: offered() holds what the modem listed, not
    // what the door could use.
    EXPECT_EQ(rig.session.offered().size(), c.formats.size()) << c.name;
    EXPECT_TRUE(rig.session.finish()) << c.name;
    EXPECT_FALSE(rig.modem().voice_mode()) << c.name;
  }
}

TEST(VoiceCall, AModemWithoutVoiceIsNamedAndNeverDialled) {
  VoiceModemOptions o;
  o.voice = false;
  Rig rig(o);
  std::string error;
  EXPECT_FALSE(rig.session.start(error));
  // The error carries the command and the modem's own answer, so the sysop sees which step was
  // refused without reading the log.
  EXPECT_EQ(error, "the modem has no voice class: AT+FCLASS=8: ERROR");
  EXPECT_TRUE(rig.modem().calls().empty());
  EXPECT_TRUE(rig.stepped("AT+FCLASS=8: ERROR")) << rig.all_steps();
}

TEST(VoiceCall, NoFormatThatTheLineCarries) {
  VoiceModemOptions o;
  // The only format needs 160000 bit/s and the rig's line runs at 115200, so nothing is left to
  // choose. The error must still list what was offered and the speed it would take.
  o.formats = {SampleFormat::kLinear16};
  Rig rig(o);
  std::string error;
  EXPECT_FALSE(rig.session.start(error));
  EXPECT_EQ(error,
            "the voice modem offers no format the door makes at 8000 samples a second on a line "
            "of 115200 bit/s: 0 \"SIGNED PCM\" 16 bits (16-bit linear, needs 160000 bit/s)");
}

// Each callee, and what the call comes to.
TEST(VoiceCall, EachCalleeComesToItsOutcome) {
  struct Case {
    const char* name;
    VoiceCallee callee;
    CallOutcome outcome;
    bool words_played;  // any byte of the words reached the callee
    const char* step;   // a step the session logged
  };
  // Times run from the answer. With the 1 at 1 s the words start there, and the code has been said
  // at 4 s. A loop break at 3 s is too early, one at 4.5 s is late enough. A busy tone is dated
  // back two seconds: after a hang-up at 4.5 s it sounds at 5.5 s and counts as 3.5 s, too early;
  // after one at 5.5 s it sounds at 6.5 s and counts as 4.5 s, after the code.
  const Case cases[] = {
      {"presses 1 at once", VoiceCallee::answers(1).presses_after("1", 0), CallOutcome::kCodeSpoken,
       true, "the callee pressed 1"},
      {"presses 1 after 7 s", VoiceCallee::answers(2).presses_after("1", 7000),
       CallOutcome::kCodeSpoken, true, "the words were said whole"},
      {"presses 1 after 29 s", VoiceCallee::answers(1).presses_after("1", 29000),
       CallOutcome::kCodeSpoken, true, "the callee pressed 1"},
      {"never presses", VoiceCallee::answers(1), CallOutcome::kNoKey, false, "no 1 in 30.0 s"},
      {"presses 1 after 31 s", VoiceCallee::answers(1).presses_after("1", 31000),
       CallOutcome::kNoKey, false, "no 1 in 30.0 s"},
      {"presses another key", VoiceCallee::answers(1).presses_after("5", 2000), CallOutcome::kNoKey,
       false, "the callee pressed 5, not 1"},
      {"presses 2 then 1", VoiceCallee::answers(1).presses_after("21", 2000),
       CallOutcome::kCodeSpoken, true, "the callee pressed 2, not 1"},
      {"busy", VoiceCallee::of(Kind::kBusy), CallOutcome::kBusy, false, "BUSY 4.0 s after"},
      {"no answer", VoiceCallee::of(Kind::kNoAnswer), CallOutcome::kNoAnswer, false,
       "NO ANSWER 60.0 s after"},
      {"no dial tone", VoiceCallee::of(Kind::kNoDialTone), CallOutcome::kNoAnswer, false,
       "NO DIAL TONE"},
      {"VCON, then a busy tone", VoiceCallee::of(Kind::kBusyTone), CallOutcome::kBusy, false,
       "heard: busy tone"},
      {"VCON, then silence", VoiceCallee::of(Kind::kSilence), CallOutcome::kNoAnswer, false,
       "heard: silence"},
      {"VCON, a voice, then quiet", VoiceCallee::of(Kind::kQuiet), CallOutcome::kNoKey, false,
       "heard: quiet after a voice"},
      {"hangs up during the prompt",
       VoiceCallee::answers(1).hangs_up_after(3000, Leaves::kLoopBreak), CallOutcome::kHungUp,
       false, "heard: loop current broken"},
      {"hangs up before the code is said whole",
       VoiceCallee::answers(1).presses_after("1", 1000).hangs_up_after(3000, Leaves::kLoopBreak),
       CallOutcome::kHungUp, true, "the callee hung up before the code had been said whole"},
      {"hangs up after the code, the loop broken",
       VoiceCallee::answers(1).presses_after("1", 1000).hangs_up_after(4500, Leaves::kLoopBreak),
       CallOutcome::kCodeSpoken, true, "the callee hung up after the code had been said"},
      // A busy tone is heard a second after the hang-up; the door allows two.
      {"hangs up just after the code, a busy tone following",
       VoiceCallee::answers(1).presses_after("1", 1000).hangs_up_after(4500, Leaves::kBusyTone),
       CallOutcome::kHungUp, true, "heard: busy tone"},
      {"hangs up well after the code, a busy tone following",
       VoiceCallee::answers(1).presses_after("1", 1000).hangs_up_after(5500, Leaves::kBusyTone),
       CallOutcome::kCodeSpoken, true, "the callee hung up after the code had been said"},
  };
  for (const Case& c : cases) {
    // A fresh rig for each callee, so that steps, calls and the modem's state from one case cannot
    // satisfy the checks of the next.
    Rig rig;
    rig.start();
    const CallOutcome got = rig.call(c.callee);
    EXPECT_EQ(got, c.outcome) << c.name << ": " << outcome_name(got) << "\n" << rig.all_steps();
    EXPECT_TRUE(rig.stepped(c.step)) << c.name << "\n" << rig.all_steps();
    // Fatal, unlike the checks around it, because the next line takes the first call by index.
    ASSERT_EQ(rig.modem().calls().size(), 1u) << c.name;
    const VoiceModem::Call& call = rig.modem().calls()[0];
    EXPECT_EQ(call.number, "555-0123") << c.name;
    EXPECT_GE(call.ended_us, 0) << c.name << ": the modem is still off hook";
    EXPECT_EQ(rig.modem().state(), VoiceModem::State::kCommand) << c.name;
    // All recordings are joined, since a call may have none: for a busy number `heard` stays
    // empty, and words_start() then reports no words.
    std::string heard;
    for (const VoiceModem::Recording& r : call.recordings) heard += r.audio;
    EXPECT_EQ(words_start(heard) < heard.size(), c.words_played) << c.name;
    EXPECT_EQ(call.lost_bytes, 0u) << c.name;
    EXPECT_EQ(call.underruns, 0) << c.name;
    // The hang-up command is expected after every outcome, also where the call never came up, so
    // the modem is left in a known state.
    EXPECT_NE(rig.modem().transcript().to_modem().find("ATH\r"), std::string::npos) << c.name;
  }
}

TEST(VoiceCall, ThePromptRepeatsForThirtySecondsAtMostAndTheCodeNeverComesBeforeTheKey) {
  Rig rig;
  rig.start();
  ASSERT_EQ(rig.call(VoiceCallee::answers(1).presses_after("1", 9000)), CallOutcome::kCodeSpoken)
      << rig.all_steps();
  const VoiceModem::Call& call = rig.modem().calls()[0];
  ASSERT_EQ(call.keys.size(), 1u);
  ASSERT_EQ(call.recordings.size(), 1u);
  const VoiceModem::Recording& r = call.recordings[0];
  // The words should begin 9 s into the recording, at byte 72000. The margin of 80 bytes on either
  // side is 10 ms of 8-bit audio.
  const size_t start = words_start(r.audio);
  // The prompt, said over and over from VCON to the key: 9 s of it, four sayings and a half.
  EXPECT_GE(start, 9u * kTelephoneRate - 80);
  EXPECT_LE(start, 9u * kTelephoneRate + 80);
  // The words, whole and unchanged (every DLE in them undone as it was doubled), and nothing
  // of them sent to the modem before the key.
  EXPECT_EQ(r.audio.substr(start), kWords);
  for (const VoiceModem::Burst& b : r.bursts) {
    // A burst that ends at or before the first byte of the words is prompt only and may come
    // before the key. With the words starting at 72000, a burst of 100 bytes at 71900 is passed
    // over, while one of 101 bytes holds a byte of the words and has to arrive after the key.
    if (b.offset + b.bytes <= start) continue;
    EXPECT_GE(b.arrived_us, call.keys[0].at_us) << "a burst at " << b.offset;
  }
  EXPECT_EQ(call.unheard_bytes, 0u);

  // No key: the prompt stops 30 s after it started, and the modem hangs up.
  Rig never;
  never.start();
  ASSERT_EQ(never.call(VoiceCallee::answers(1)), CallOutcome::kNoKey);
  const VoiceModem::Call& c = never.modem().calls()[0];
  // Only the prompt is played in this call, so there is a single AT+VTX to find and its time is
  // the start of the prompt.
  const int64_t prompt_from = never.modem().transcript().sent_at_us("AT+VTX");
  const int64_t hung_up = never.modem().transcript().sent_at_us("ATH\r");
  EXPECT_GE(hung_up - prompt_from, 30 * kS);
  // The 100 ms cover what lies between the end of the prompt's time and ATH: noticing that the
  // time is up and taking the modem out of playing.
  EXPECT_LE(hung_up - prompt_from, 30 * kS + 100 * kMs);
  // The first byte that is not the prompt's lies at the end, so nothing of the words was in the
  // recording.
  EXPECT_EQ(words_start(c.recordings[0].audio), c.recordings[0].audio.size());
}

TEST(VoiceCall, TouchTonesFramedOrPlainAndTheRingingLines) {
  for (DtmfStyle style : {DtmfStyle::kFramed, DtmfStyle::kPlain}) {
    VoiceModemOptions o;
    o.dtmf_style = style;
    o.ringing_results = true;
    Rig rig(o);
    rig.start();
    EXPECT_EQ(rig.call(VoiceCallee::answers(3).presses_after("1", 500)), CallOutcome::kCodeSpoken)
        << rig.all_steps();
    EXPECT_TRUE(rig.stepped("ringing, 3.0 s after the dial")) << rig.all_steps();
    // However the modem reports a touch tone, one press must make one step. A tone counted twice
    // would still end in kCodeSpoken, so the outcome alone would not show it.
    EXPECT_EQ(
        std::count_if(rig.steps.begin(), rig.steps.end(),
                      [](const std::string& s) { return s.starts_with("the callee pressed"); }),
        1);
  }
}

// A key in the middle of the words is read while they play; the words go on.
TEST(VoiceCall, AnEventInTheMiddleOfThePlayingIsSeen) {
  Rig rig;
  rig.start();
  ASSERT_EQ(rig.call(VoiceCallee::answers(1).presses_after("1", 1000).presses_after("7", 3000)),
            CallOutcome::kCodeSpoken);
  EXPECT_TRUE(rig.stepped("the callee pressed 7")) << rig.all_steps();
  const VoiceModem::Recording& r = rig.modem().calls()[0].recordings[0];
  // The words match byte for byte although a key was reported while they played: reading it
  // neither stopped, restarted nor cut the audio.
  EXPECT_EQ(r.audio.substr(words_start(r.audio)), kWords);
}

// However the modem holds the door (CTS, XON/XOFF, or not at all), its buffer never overflows
// and never runs dry while the words play, even when it is a quarter of the usual.
TEST(VoiceCall, TheAudioIsPacedByEachLinesFlowControl) {
  struct Case {
    const char* name;
    AudioPacing pacing;
    bool pty;
    // In bytes, so its length in time depends on the format: 256 bytes last 32 ms at 8 bits a
    // sample and 16 ms at 16 bits. The line that nothing can hold gets 1024.
    size_t buffer;
    const char* ifc;  // what the door asked for, if anything
    bool held;        // the modem held the door at some point
  };
  const Case cases[] = {
      {"CTS", AudioPacing::kCts, false, 256, "AT+IFC=2,2", true},
      {"XON/XOFF on a pty", AudioPacing::kXonXoff, true, 256, "AT+IFC=2,1", true},
      {"own pace (ip232)", AudioPacing::kOwnPace, true, 1024, nullptr, false},
  };
  // Long enough for a small error in the pace to add up: 160000 bytes are 20 s at 8 bits and 10 s
  // at 16 bits.
  const std::string long_words = words_audio(20 * kTelephoneRate);
  for (const Case& c : cases) {
    for (SampleFormat format : {SampleFormat::kLinear8, SampleFormat::kLinear16}) {
      VoiceModemOptions o;
      o.buffer_bytes = c.buffer;
      o.formats = {format};
      // 230400 bit/s leaves room for the 160000 that 16-bit audio needs. At 8 bits the line could
      // carry almost three times what the modem plays, so it is the pacing and not the line that
      // protects the buffer.
      Rig rig(o, c.pacing, 230400, c.pty);
      rig.start();
      ASSERT_EQ(rig.call(VoiceCallee::answers(1).presses_after("1", 100), long_words),
                CallOutcome::kCodeSpoken)
          << c.name << "\n"
          << rig.all_steps();
      const VoiceModem::Call& call = rig.modem().calls()[0];
      EXPECT_EQ(call.lost_bytes, 0u) << c.name;
      EXPECT_EQ(call.underruns, 0) << c.name;
      const VoiceModem::Recording& r = call.recordings[0];
      EXPECT_EQ(r.audio.substr(words_start(r.audio)), long_words) << c.name;
      const std::string sent = rig.modem().transcript().to_modem();
      // On its own pace the door must send no AT+IFC at all, not merely a different one.
      EXPECT_EQ(sent.find("AT+IFC=") != std::string::npos, c.ifc != nullptr) << c.name;
      if (c.ifc) {
        EXPECT_NE(sent.find(c.ifc), std::string::npos) << c.name;
      }
      const std::string from = rig.modem().transcript().from_modem();
      // 0x13 is XOFF. It is looked for only in what the modem sent, because the words going the
      // other way hold that byte value as plain audio.
      const bool xoff = from.find('\x13') != std::string::npos;
      const bool cts_low = !rig.modem().transcript().changes(LineSignal::kCts).empty();
      // Shows that the case tested what it is meant to: where flow control is in use the modem
      // really had to hold the door, and on its own pace the door never filled the buffer that
      // far.
      EXPECT_EQ(xoff || cts_low, c.held) << c.name;
    }
  }
}

TEST(VoiceCall, EveryStepIsLogged) {
  Rig rig;
  rig.start();
  ASSERT_EQ(rig.call(VoiceCallee::answers(1).presses_after("1", 2000)), CallOutcome::kCodeSpoken);
  rig.session.finish();
  // The whole list is compared, so an added, missing or reordered step fails. The times can be
  // exact because the clock is simulated. AT+VTX appears twice, as the prompt and the words are
  // played separately, the second only after the key.
  const std::vector<std::string> expected = {
      "AT: OK",
      "ATE0: OK",
      "AT+FCLASS=8: OK",
      "AT+VSM=?: 1 \"UNSIGNED PCM\" 8 bits (8-bit linear), 4 \"G.711 ULAW\" 8 bits (u-law), 0 "
      "\"SIGNED PCM\" 16 bits (16-bit linear, needs 160000 bit/s); OK",
      "AT+VSM=1,8000: OK",
      "AT+IFC=2,2: OK",
      "the calls play 8-bit linear, paced by CTS",
      "AT+VLS=1: OK",
      "dialling 555-0123",
      "VCON 10.0 s after the dial",
      "AT+VTX: CONNECT",
      "the prompt plays, for 30 s at most",
      "the callee pressed 1, 2.0 s into the prompt",
      "AT+VTX: CONNECT",
      "the code is being said",
      "the words were said whole",
      "ATH: OK",
      "the call: the code was spoken",
      "AT+FCLASS=0: OK",
  };
  EXPECT_EQ(rig.steps, expected) << rig.all_steps();
}

// A modem that stops answering, or a line whose server goes, in the middle of a call.
class FailingVoiceLine : public VoiceLine {
 public:
  using VoiceLine::VoiceLine;
  // Only the way from the modem to the door is cut. Commands and audio still reach the modem,
  // which goes on working unheard.
  bool receive(uint8_t& byte) override { return !silent && VoiceLine::receive(byte); }
  bool gone() const override { return lost; }
  bool silent = false;
  bool lost = false;
};

TEST(VoiceCall, AModemThatStopsAnsweringOrALineThatGoesEndsTheCalls) {
  struct Case {
    const char* name;
    // Compared with the start of each step, so "dialling" matches whatever the number is.
    const char* at_step;  // the step at which it fails
    bool lost;            // the line goes (else the modem falls silent)
    CallOutcome outcome;
  };
  // What decides the outcome is how far the call had come. Once the words are playing the callee
  // may have heard the code, so the result is kUnconfirmed; a line that goes during the prompt
  // gives kModemFault, as no words had been sent.
  const Case cases[] = {
      {"silent while the words play", "the code is being said", false, CallOutcome::kUnconfirmed},
      {"silent while dialling", "dialling", false, CallOutcome::kNoAnswer},
      {"gone while the prompt plays", "the prompt plays", true, CallOutcome::kModemFault},
      {"gone while the words play", "the code is being said", true, CallOutcome::kUnconfirmed},
  };
  for (const Case& c : cases) {
    SimClock clock;
    EventLoop loop{clock};
    FailingVoiceLine line(loop, VoiceModemOptions{});
    line.modem().on_dial(VoiceCallee::answers(1).presses_after("1", 1000));
    std::vector<std::string> steps;
    VoiceModemSession session(loop, line, AudioPacing::kCts, 115200,
                              {[&](const std::string& s) {
                                 steps.push_back(s);
                                 // The step hook runs inside call(), so the fault strikes at that
                                 // very point of the call. The conditional picks one of the two
                                 // flags and sets it.
                                 if (s.starts_with(c.at_step))
                                   (c.lost ? line.lost : line.silent) = true;
                               },
                               {}});
    std::string error;
    ASSERT_TRUE(session.start(error)) << error;
    // Taken after start(), so the bound below covers the call and its hang-up alone: 90 + 5 + 5 +
    // 1.5 = 101.5 s, under the 102 allowed.
    const int64_t start = clock.now_us();
    EXPECT_EQ(session.call("5550123", kPrompt, kWords, kHeardAt), c.outcome) << c.name;
    // Every wait was bounded: the longest is the dial's 90 s, then 5 s for the abort's answer,
    // 5 s for the hang-up's and a second and a half of DTR dropped.
    EXPECT_LE(clock.now_us() - start, 102 * kS) << c.name;
    std::string all;
    for (const std::string& s : steps) all += s + "\n";
    if (!c.lost) {
      // With no answer to ATH the session cannot know whether the modem obeyed, so dropping DTR is
      // its second way to hang up.
      EXPECT_NE(all.find("ATH: no answer\nDTR dropped to hang up"), std::string::npos) << all;
    }
    EXPECT_EQ(line.modem().state(), VoiceModem::State::kCommand) << c.name << "\n" << all;
  }
}

// A dial that brings no result in the door's time is aborted, and the modem's answer to the
// abort is not taken for the hang-up's.
TEST(VoiceCall, ADialWithoutAResultIsAbortedAndTheModemHangsUpByCommand) {
  SimClock clock;
  EventLoop loop{clock};
  VoiceLine line(loop, VoiceModemOptions{});
  line.modem().on_dial(VoiceCallee::of(Kind::kNoAnswer));  // rings for the modem's 60 s
  std::vector<std::string> steps;
  VoiceCallTimes times;
  // Shorter than the modem's own 60 s, so the door gives up first, while the modem is still
  // dialling.
  times.dial_ms = 20000;
  VoiceModemSession session(loop, line, AudioPacing::kCts, 115200,
                            {[&](const std::string& s) { steps.push_back(s); }, {}}, times);
  std::string error;
  ASSERT_TRUE(session.start(error)) << error;
  EXPECT_EQ(session.call("5550123", kPrompt, kWords, kHeardAt), CallOutcome::kNoAnswer);
  std::string all;
  for (const std::string& s : steps) all += s + "\n";
  // The three steps must follow each other directly. The abort brings NO CARRIER, which has to be
  // read before ATH is sent; left unread, it would be taken as the answer to ATH and DTR would be
  // dropped for nothing.
  EXPECT_NE(all.find("no result 20.0 s after the dial: given up\nthe dial aborted: NO CARRIER\n"
                     "ATH: OK\n"),
            std::string::npos)
      << all;
  EXPECT_EQ(all.find("DTR dropped"), std::string::npos) << all;
  ASSERT_EQ(line.modem().calls().size(), 1u);
  EXPECT_EQ(line.modem().calls()[0].result, "NO CARRIER");
  EXPECT_EQ(line.modem().state(), VoiceModem::State::kCommand);
}

// The door leaves in the middle of a call (a signal, the sysop's Alt-X): the modem hangs up.
TEST(VoiceCall, ASessionLeftInTheMiddleOfACallHangsUp) {
  SimClock clock;
  EventLoop loop{clock};
  VoiceLine line(loop, VoiceModemOptions{});
  line.modem().on_dial(VoiceCallee::answers(1));
  // A type of its own, so that EXPECT_THROW accepts the hook's exception and no other.
  struct Leave {};
  {
    int waits = 0;
    bool prompting = false;
    VoiceModemSession session(loop, line, AudioPacing::kCts, 115200,
                              {[&](const std::string& s) {
                                 if (s.starts_with("the prompt plays")) prompting = true;
                               },
                               [&] {
                                 // Waits are counted only once the prompt plays, so start() and
                                 // the dial are not cut short. At 50 ms at most between calls, the
                                 // hundredth comes within 5 s, well inside the prompt's 30 s.
                                 if (prompting && ++waits == 100) throw Leave{};
                               }});
    std::string error;
    ASSERT_TRUE(session.start(error)) << error;
    // The exception passes through call() and is caught here with the call still up. The hang-up
    // is left to the session's destructor at the end of this block, while line and loop still
    // live.
    EXPECT_THROW(session.call("5550123", kPrompt, kWords, kHeardAt), Leave);
  }
  // The destructor only acts on the line; the simulated modem needs the loop to run a little
  // before its state can show the hang-up.
  loop.run_until(clock.now_us() + 100 * kMs);
  ASSERT_EQ(line.modem().calls().size(), 1u);
  EXPECT_GE(line.modem().calls()[0].ended_us, 0);
  EXPECT_EQ(line.modem().state(), VoiceModem::State::kCommand);
}

}  // namespace
}  // namespace tarvance
