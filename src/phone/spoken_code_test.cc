/*
 * Tests spoken-code calls from end to end, against a simulated voice modem and a simulated clock,
 * with a recogniser called the ear reading back the digits in the audio. The first tests make the
 * audio alone and listen to it. Others queue callees on the modem before speaking, since a callee
 * must be waiting when the dial comes, then compare the report, the logged steps and the
 * recordings. The last tests go through the entry points that take a lock file and open the line
 * themselves, so there the simulated line is made inside the opener function they pass in.
 */
#include "phone/spoken_code.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "ear.h"
#include "host/clock.h"
#include "host/event_loop.h"
#include "phone/voice_way.h"
#include "sim/voice_modem.h"
#include "sim/voice_recording.h"
#include "temp_dir.h"

namespace tarvance {
namespace {

// Microseconds in a second; the clock and the modem's time stamps count in microseconds.
constexpr int64_t kS = 1000000;
// The six digits all differ, so a digit that is lost, doubled or swapped changes the string the
// ear gives back.
constexpr const char* kCode = "481592";

using Kind = VoiceCallee::Kind;

// The calls' texts as the code texts give them by default, for "Tarvance BBS".
VoiceTexts texts() {
  CodeSettings settings;
  settings.bbs_name = "Tarvance BBS";
  return voice_texts(CodeTexts(), settings);
}

// A format that is neither of the two linear ones falls through to mu-law, so a new SampleFormat
// needs its own branch here.
testing::EarFormat ear_format(SampleFormat f) {
  return f == SampleFormat::kLinear8    ? testing::EarFormat::kLinear8
         : f == SampleFormat::kLinear16 ? testing::EarFormat::kLinear16
                                        : testing::EarFormat::kMulaw;
}

// The digits the ear hears in `audio`, with the worst margin among them.
std::string heard_digits(const VoiceModem::Recording& recording, double& worst_margin) {
  // The ear is prepared afresh for the recording's own format, so one test can listen to several
  // formats in turn.
  testing::Ear ear;
  std::string error;
  // These checks are EXPECT because the ASSERT macros need a function that returns void. After a
  // failure the function therefore goes on and still returns a string.
  EXPECT_TRUE(
      ear.prepare(TARVANCE_BINARY_DIR "/ear-references", ear_format(recording.format), error))
      << error;
  testing::Sound sound;
  EXPECT_TRUE(testing::read_wav(wav_file(recording), sound, error)) << error;
  std::vector<testing::HeardWord> words = ear.listen(sound);
  worst_margin = testing::Ear::worst_margin(words);
  std::string digits;
  for (char d : testing::Ear::digits(words)) {
    // A word the ear gives as '?' is dropped, so "48?1" comes back as "481". An empty result means
    // that no digit was recognised, not that nothing was heard.
    if (d != '?') digits += d;
  }
  return digits;
}

// The members are built in the order they are declared: the loop needs the clock and the line
// needs the loop. They are destroyed in reverse, so the line goes while its loop still exists.
// Keep that order when adding members.
struct Rig {
  explicit Rig(VoiceModemOptions options = {}) : line(loop, std::move(options)) {}
  VoiceModem& modem() { return line.modem(); }
  SpokenCodeReport speak(const VoiceSettings& settings = {}) {
    return speak_code_over(loop, line, "rfc2217://127.0.0.1:1", settings, texts(), "555-0123",
                           kCode, [this](const std::string& s) { steps.push_back(s); });
  }
  // Looks for the text anywhere inside a step, so a caller can give a fragment; with no steps the
  // answer is false.
  bool stepped(std::string_view text) const {
    return std::any_of(steps.begin(), steps.end(),
                       [&](const std::string& s) { return s.find(text) != std::string::npos; });
  }
  std::string all_steps() const {
    std::string out;
    for (const std::string& s : steps) out += s + "\n";
    return out;
  }

  SimClock clock;
  EventLoop loop{clock};
  VoiceLine line;
  std::vector<std::string> steps;
};

TEST(SpokenCode, TheWordsSayTheCodeTwiceAndThePromptNone) {
  for (SampleFormat format :
       {SampleFormat::kLinear8, SampleFormat::kMulaw, SampleFormat::kLinear16}) {
    CallAudio audio;
    std::string error;
    ASSERT_TRUE(make_call_audio(SpeechSettings{}, format, texts(), kCode, audio, error)) << error;
    // heard_at is a byte offset into the words. It lies strictly inside them because the second
    // saying of the code comes after it.
    ASSERT_GT(audio.heard_at, 0u);
    ASSERT_LT(audio.heard_at, audio.words.size());
    double margin;
    VoiceModem::Recording words{format, audio.words, {}};
    EXPECT_EQ(heard_digits(words, margin), std::string(kCode) + kCode) << format_name(format);
    // The margin belongs to the latest heard_digits call, so it is checked before the next one
    // overwrites it.
    EXPECT_GE(margin, testing::Ear::kMinMargin);
    // The code's first saying ends at heard_at: the words up to there hold it once.
    VoiceModem::Recording once{format, audio.words.substr(0, audio.heard_at), {}};
    EXPECT_EQ(heard_digits(once, margin), kCode) << format_name(format);
    VoiceModem::Recording prompt{format, audio.prompt, {}};
    EXPECT_EQ(heard_digits(prompt, margin), "") << format_name(format);
  }
  // Words without a place for the code are followed by it, twice.
  CallAudio audio;
  std::string error;
  ASSERT_TRUE(make_call_audio(SpeechSettings{}, SampleFormat::kMulaw,
                              VoiceTexts{"Press 1.", "Here it is."}, "7031", audio, error));
  double margin;
  VoiceModem::Recording words{SampleFormat::kMulaw, audio.words, {}};
  EXPECT_EQ(heard_digits(words, margin), "70317031");
}

TEST(SpokenCode, TheSpeechFailsByName) {
  CallAudio audio;
  std::string error;
  SpeechSettings no_such_voice;
  no_such_voice.voice = "no-such-voice";
  EXPECT_FALSE(make_call_audio(no_such_voice, SampleFormat::kMulaw, texts(), kCode, audio, error));
  EXPECT_NE(error, "");
  // The audio began empty, so this shows that a failed call puts nothing in the words.
  EXPECT_TRUE(audio.words.empty());
}

// The callee presses 1 after some seconds: one call, and the ear reads the code twice from
// what the callee heard, after the key.
TEST(SpokenCode, OneCallWhenTheCalleePresses1) {
  Rig rig;
  rig.modem().on_dial(VoiceCallee::answers(2).presses_after("1", 6000));
  SpokenCodeReport report = rig.speak();
  EXPECT_TRUE(report.spoken) << report.detail << "\n" << rig.all_steps();
  EXPECT_EQ(report.calls, 1);
  EXPECT_EQ(report.detail, "the code was spoken");
  EXPECT_GT(report.speech_cpu_ms, 0);
  ASSERT_EQ(rig.modem().calls().size(), 1u);
  const VoiceModem::Call& call = rig.modem().calls()[0];
  // The prompt and the words go out under separate AT+VTX commands, yet the modem keeps them in
  // one recording. The ear thus reads both below, and the prompt must add no digit to the twelve
  // expected.
  ASSERT_EQ(call.recordings.size(), 1u);
  ASSERT_EQ(call.keys.size(), 1u);
  double margin;
  EXPECT_EQ(heard_digits(call.recordings[0], margin), std::string(kCode) + kCode);
  std::printf("the ear's worst margin over the call: %.3f\n", margin);
  EXPECT_GE(margin, testing::Ear::kMinMargin);
  // Nothing the callee heard before the key holds a digit.
  VoiceModem::Recording before = call.recordings[0];
  size_t upto = 0;
  // Finds where the audio stood when the key came: the end of the last burst that arrived earlier.
  // A burst of 64 bytes at offset 40000 sets upto to 40064. This relies on the bursts being in
  // order of arrival.
  for (const VoiceModem::Burst& b : before.bursts) {
    if (b.arrived_us < call.keys[0].at_us) upto = b.offset + b.bytes;
  }
  // This cuts a copy; the recording in the call stays whole.
  before.audio.resize(upto);
  // That is 40000 bytes, or five seconds at one byte a sample.
  EXPECT_GT(upto, 5u * kTelephoneRate);  // the prompt, more than once
  EXPECT_EQ(heard_digits(before, margin), "");
  EXPECT_FALSE(rig.modem().voice_mode());  // AT+FCLASS=0 at the end
  // The code is in no step the sysop sees.
  for (const std::string& s : rig.steps) {
    EXPECT_EQ(s.find(kCode), std::string::npos) << s;
  }
}

TEST(SpokenCode, ThreeCallsAtMostEachCountedAsTheCallbackCountsItsAttempts) {
  // The callees answer the dials in the order listed. The detail joins the outcomes of the calls
  // with commas, while steps holds fragments that must turn up somewhere in the log.
  struct Case {
    const char* name;
    std::vector<VoiceCallee> callees;
    bool spoken;
    int calls;
    const char* detail;
    std::vector<const char*> steps;
  };
  // A hang-up counts as "did not answer" in the attempt steps, though the detail names it apart.
  // In the third case the loop break comes during the prompt, which ends that call before any word
  // is sent. In the last case the 9 is logged and passed over, so the prompt plays on to its time
  // limit and the call ends with no 1 pressed.
  const Case cases[] = {
      {"never presses 1",
       {VoiceCallee::answers(1), VoiceCallee::answers(1), VoiceCallee::answers(1)},
       false,
       3,
       "no 1 was pressed, no 1 was pressed, no 1 was pressed",
       {"phone did not answer on attempt # 1", "phone did not answer on attempt # 3"}},
      {"busy twice, then the 1",
       {VoiceCallee::of(Kind::kBusy), VoiceCallee::of(Kind::kBusy),
        VoiceCallee::answers(1).presses_after("1", 3000)},
       true,
       3,
       "busy, busy, the code was spoken",
       {"phone was busy on attempt # 1", "phone was busy on attempt # 2"}},
      {"no answer, hung up, then the 1",
       {VoiceCallee::of(Kind::kNoAnswer),
        VoiceCallee::answers(1).hangs_up_after(2000, VoiceCallee::Leaves::kLoopBreak),
        VoiceCallee::answers(1).presses_after("1", 1000)},
       true,
       3,
       "no answer, the callee hung up before the code was said whole, the code was spoken",
       {"phone did not answer on attempt # 1", "phone did not answer on attempt # 2"}},
      {"another key, three times",
       {VoiceCallee::answers(1).presses_after("9", 1000),
        VoiceCallee::answers(1).presses_after("9", 1000),
        VoiceCallee::answers(1).presses_after("9", 1000)},
       false,
       3,
       "no 1 was pressed, no 1 was pressed, no 1 was pressed",
       {"the callee pressed 9, not 1"}},
  };
  for (const Case& c : cases) {
    // A new rig for each case, so no callee, call or step is carried over from the one before.
    Rig rig;
    for (const VoiceCallee& callee : c.callees) rig.modem().on_dial(callee);
    const int64_t start = rig.clock.now_us();
    SpokenCodeReport report = rig.speak();
    EXPECT_EQ(report.spoken, c.spoken) << c.name;
    EXPECT_EQ(report.calls, c.calls) << c.name;
    EXPECT_EQ(report.detail, c.detail) << c.name;
    for (const char* s : c.steps) EXPECT_TRUE(rig.stepped(s)) << c.name << ": " << s;
    ASSERT_EQ(rig.modem().calls().size(), static_cast<size_t>(c.calls)) << c.name;
    // The calls are more than 10 s apart, as the callback's.
    for (size_t i = 1; i < rig.modem().calls().size(); ++i) {
      // The wait runs from the end of one call to the dial of the next, not from dial to dial. The
      // constant is in milliseconds, hence the factor of 1000.
      EXPECT_GE(rig.modem().calls()[i].dialled_us - rig.modem().calls()[i - 1].ended_us,
                kVoiceRedialWaitMs * 1000)
          << c.name;
    }
    // Cases that end with the code spoken are left out, because their last call does hold it.
    if (!c.spoken) {
      // Nothing of the code was ever played.
      for (const VoiceModem::Call& call : rig.modem().calls()) {
        for (const VoiceModem::Recording& r : call.recordings) {
          double margin;
          EXPECT_EQ(heard_digits(r, margin), "") << c.name;
        }
      }
    }
    std::printf("%s: %.1f s on the simulated clock\n", c.name,
                (rig.clock.now_us() - start) / double(kS));
  }
}

// The modem answers ERROR to AT+FCLASS=8, so the session's start fails before a number is dialled.
// The detail is the reason from enter_class followed by the command and its answer.
TEST(SpokenCode, AModemWithoutVoiceIsNeverDialled) {
  VoiceModemOptions o;
  o.voice = false;
  Rig rig(o);
  SpokenCodeReport report = rig.speak();
  EXPECT_FALSE(report.spoken);
  EXPECT_EQ(report.calls, 0);
  EXPECT_EQ(report.detail, "the modem has no voice class: AT+FCLASS=8: ERROR");
  EXPECT_TRUE(rig.modem().calls().empty());
}

// A voice modem's settings whose lock files go to a directory of the test's own.
struct LockRig {
  // Unlike Rig this holds no line, because the functions under test open one through the opener
  // they are given.
  explicit LockRig(const std::string& line) {
    settings.line = line;
    settings.lock_directory = locks.path();
  }
  testing::TempDir locks;
  SimClock clock;
  EventLoop loop{clock};
  VoiceSettings settings;
};

// speak_code_by_modem: the lock is held from before the line is opened until it is closed.
TEST(SpokenCode, TheModemIsLockedWhileItCalls) {
  LockRig rig("rfc2217://127.0.0.1:1");
  const std::string lock_name = uucp_lock_name(rig.settings.line);
  bool locked_while_dialling = false;
  SpokenCodeReport report = speak_code_by_modem(
      rig.loop, rig.settings, texts(), "555-0123", kCode,
      [&](const std::string& s) {
        // The session logs "dialling" just before it sends the dial command. The flag starts
        // false, so it also fails the test if that step never comes.
        if (s.find("dialling") != std::string::npos)
          locked_while_dialling = rig.locks.exists(lock_name);
      },
      {},
      [&](EventLoop& l, const std::string& name, std::string& error) {
        EXPECT_EQ(name, rig.settings.line);
        // The opener runs with the lock file already in place, which shows that the lock is taken
        // before the line is opened.
        EXPECT_TRUE(rig.locks.exists(lock_name));
        // An opener returns a line with an empty error, or a null line with the reason in the
        // error.
        error.clear();
        auto line = std::make_unique<VoiceLine>(l, VoiceModemOptions{});
        // The callee is queued here, while the test still has the line; after the return the
        // caller owns it.
        line->modem().on_dial(VoiceCallee::answers(1).presses_after("1", 1000));
        return std::unique_ptr<SerialLine>(std::move(line));
      });
  EXPECT_TRUE(report.spoken) << report.detail;
  EXPECT_TRUE(locked_while_dialling);
  EXPECT_FALSE(rig.locks.exists(lock_name));

  // A line that does not open is named, and the lock is given back.
  report = speak_code_by_modem(rig.loop, rig.settings, texts(), "555-0123", kCode, {}, {},
                               [](EventLoop&, const std::string&, std::string& error) {
                                 error = "Connection refused";
                                 return std::unique_ptr<SerialLine>();
                               });
  EXPECT_FALSE(report.spoken);
  // The opener's error text is passed on as it is, after the name of the line.
  EXPECT_EQ(report.detail, "the voice modem's line rfc2217://127.0.0.1:1: Connection refused");
  EXPECT_FALSE(rig.locks.exists(lock_name));
}

// The installation check's look at the modem: what it answers, never a dial.
TEST(SpokenCode, TheModemIsAskedWhatItOffersAndNeverDialled) {
  struct Case {
    const char* name;
    bool voice;
    std::vector<SampleFormat> formats;
    bool answered, has_voice;
    std::optional<SampleFormat> chosen;
    const char* problem;
  };
  // The first modem lists 16-bit audio too, but mu-law at one byte a sample fits the line. The
  // second refuses the voice class, so its formats are never asked for. The third lists a format
  // that is too fast: 8000 samples of 2 bytes, at 10 bits a byte on the line, make 160000 bit/s
  // against 115200.
  const Case cases[] = {
      {"a voice modem",
       true,
       {SampleFormat::kLinear16, SampleFormat::kMulaw},
       true,
       true,
       SampleFormat::kMulaw,
       ""},
      {"a data modem",
       false,
       {SampleFormat::kLinear8},
       true,
       false,
       std::nullopt,
       "the modem has no voice class: AT+FCLASS=8: ERROR"},
      {"16 bits only",
       true,
       {SampleFormat::kLinear16},
       true,
       true,
       std::nullopt,
       "the voice modem offers no format the door makes at 8000 samples a second on a line of "
       "115200 bit/s: 0 \"SIGNED PCM\" 16 bits (16-bit linear, needs 160000 bit/s)"},
  };
  for (const Case& c : cases) {
    LockRig rig("ip232://127.0.0.1:1");
    // What the door sent the modem, kept past the line (the probe closes it).
    std::string sent;
    VoiceModemProbe probe = probe_voice_modem(
        rig.loop, rig.settings, [&](EventLoop& l, const std::string&, std::string&) {
          VoiceModemOptions o;
          o.voice = c.voice;
          o.formats = c.formats;
          auto line = std::make_unique<VoiceLine>(l, o);
          // The sink is set before the line is handed over, so the first command is caught as
          // well. It writes to sent by reference, so sent must outlive the line.
          line->modem().set_transcript_sink([&](const LineEvent& e) {
            // Keeps the bytes going to the modem and leaves out its answers, so the searches below
            // speak of commands alone.
            if (e.what == LineSignal::kToModem) sent += static_cast<char>(e.value);
          });
          return std::unique_ptr<SerialLine>(std::move(line));
        });
    EXPECT_TRUE(probe.opened) << c.name;
    EXPECT_EQ(probe.answered, c.answered) << c.name;
    EXPECT_EQ(probe.voice, c.has_voice) << c.name;
    EXPECT_EQ(probe.formats.size(), c.has_voice ? c.formats.size() : 0u) << c.name;
    EXPECT_EQ(probe.chosen, c.chosen) << c.name;
    EXPECT_EQ(probe.problem, c.problem) << c.name;
    EXPECT_FALSE(rig.locks.exists(uucp_lock_name(rig.settings.line))) << c.name;
    // The carriage return pins the end of the command, so a longer one with the same beginning
    // would not match.
    EXPECT_NE(sent.find("AT+FCLASS=8\r"), std::string::npos) << c.name << ": " << sent;
    EXPECT_EQ(sent.find("ATD"), std::string::npos) << c.name << ": " << sent;
    // A call sends AT+VLS=1 before its dial, so its absence shows that no call was even begun.
    EXPECT_EQ(sent.find("AT+VLS=1"), std::string::npos) << c.name << ": " << sent;
    // The modem is left in the data class.
    EXPECT_NE(sent.find("AT+FCLASS=0\r"), std::string::npos) << c.name;
  }

  // A lock held by another process that lives (this test's parent) is named.
  LockRig rig("ip232://127.0.0.1:1");
  char held[16];
  // The process number is padded to ten places and ends in a newline: 4321 becomes six spaces, the
  // four digits and the newline. With the closing null that takes 12 of the 16 bytes.
  std::snprintf(held, sizeof held, "%10d\n", static_cast<int>(getppid()));
  rig.locks.write(uucp_lock_name(rig.settings.line), held);
  VoiceModemProbe probe =
      probe_voice_modem(rig.loop, rig.settings, [](EventLoop&, const std::string&, std::string&) {
        // Reaching the opener at all is the failure; the null line then lets the probe return.
        ADD_FAILURE() << "opened a locked line";
        return std::unique_ptr<SerialLine>();
      });
  EXPECT_FALSE(probe.opened);
  EXPECT_NE(probe.problem.find("its lock: "), std::string::npos) << probe.problem;
  EXPECT_NE(probe.problem.find("is held by process " + std::to_string(getppid())),
            std::string::npos)
      << probe.problem;
}

}  // namespace
}  // namespace tarvance
