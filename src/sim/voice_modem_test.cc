/*
 * Drives the simulated voice modem through AT commands and DLE codes and checks its replies,
 * notes, state and per-call records. A Voice puts the modem in voice mode, a callee script is
 * handed over with on_dial before ATD, and most tests then open the audio path with AT+VTX. Bytes
 * sent are buffered by the modem and played into a recording, while events come back as DLE pairs
 * that the tests read with take(). Time comes from a simulated clock, so many checks compare it
 * exactly, to the microsecond.
 */
#include "sim/voice_modem.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "voice_dte.h"

namespace tarvance {
namespace {

using testing::VoiceDte;

// The clock counts microseconds, so these turn the milliseconds and seconds of the test tables
// into its unit.
constexpr int64_t kMs = 1000;
constexpr int64_t kS = 1000000;
const std::string kDleS(1, static_cast<char>(kDle));

// The two bytes that carry a code inside the audio stream. The same form serves both ways:
// dle('b') is expected from the modem, dle(kEtx) is sent to it.
std::string dle(char code) { return kDleS + code; }

// Matches any part of a note, so a test names only the words it cares about and not the whole
// text.
bool noted(const VoiceModem& m, std::string_view text) {
  for (const std::string& n : m.notes()) {
    if (n.find(text) != std::string::npos) return true;
  }
  return false;
}

// A DTE with echo off and the voice class on, ready to dial.
struct Voice : VoiceDte {
  // The class has to come before +VLS, because voice commands are refused outside class 8. The
  // closing take() throws away the replies to the setup, so got() in a test starts with what the
  // test itself caused.
  explicit Voice(VoiceModemOptions o = {}) : VoiceDte(std::move(o)) {
    EXPECT_TRUE(command("ATE0"));
    EXPECT_TRUE(command("AT+FCLASS=8"));
    EXPECT_TRUE(command("AT+VLS=1"));
    take();
  }
  /// Dials and waits for VCON; the time it took.
  int64_t call(VoiceCallee callee) {
    // The script must be in place before ATD is sent, since dialling plays it. Waiting only for
    // VCON, this helper suits callees that get that far; the 120 s limit leaves room for long
    // ringing. What arrives is not taken, so a test can still read it with got().
    modem.on_dial(std::move(callee));
    int64_t start = clock.now_us();
    EXPECT_TRUE(command("ATD5550123", "VCON\r\n", 120000)) << got();
    return clock.now_us() - start;
  }
};

struct Exchange {
  const char* command;
  const char* answer;  // what comes back, results and all
};

// Sends each command in turn to the same modem, so an exchange sees the settings left by those
// before it and the order of a table matters. The answer is compared whole, line ends included,
// after 100 ms of simulated time; the take() before each command keeps earlier output out of the
// comparison.
void run_exchanges(VoiceDte& dte, const std::vector<Exchange>& exchanges) {
  for (const Exchange& e : exchanges) {
    dte.take();
    dte.send(std::string(e.command) + "\r");
    dte.wait_ms(100);
    EXPECT_EQ(dte.take(), e.answer) << e.command;
  }
}

TEST(VoiceModem, AnswersTheVoiceCommandsAndRefusesByName) {
  VoiceDte dte;
  ASSERT_TRUE(dte.command("ATE0"));
  // AT+VSM=? appears on both sides of AT+FCLASS=8 to show the refusal and then the list. The
  // queries after a setting read it back, and AT+VTX and AT+VRX fail here because nothing has been
  // dialled.
  run_exchanges(dte, {
                         {"AT+FCLASS=?", "\r\n0,8\r\n\r\nOK\r\n"},
                         {"AT+FCLASS?", "\r\n0\r\n\r\nOK\r\n"},
                         {"AT+VSM=?", "\r\nERROR\r\n"},
                         {"AT+FCLASS=8", "\r\nOK\r\n"},
                         {"AT+VSM=?",
                          "\r\n1,\"UNSIGNED PCM\",8,0,(8000),(0),(0)\r\n"
                          "\r\n4,\"G.711 ULAW\",8,0,(8000),(0),(0)\r\n"
                          "\r\n0,\"SIGNED PCM\",16,0,(8000),(0),(0)\r\n\r\nOK\r\n"},
                         {"AT+VSM?", "\r\n1,8000,0,0\r\n\r\nOK\r\n"},
                         {"AT+VSM=4,8000", "\r\nOK\r\n"},
                         {"AT+VSM?", "\r\n4,8000,0,0\r\n\r\nOK\r\n"},
                         {"AT+VSM=4,7200", "\r\nERROR\r\n"},
                         {"AT+VSM=5,8000", "\r\nERROR\r\n"},
                         {"AT+VLS=1", "\r\nOK\r\n"},
                         {"AT+VLS?", "\r\n1\r\n\r\nOK\r\n"},
                         {"AT+VLS=2", "\r\nERROR\r\n"},
                         {"AT+VRA=30;+VRN=5", "\r\nOK\r\n"},
                         {"AT+VRA?;+VRN?", "\r\n30\r\n\r\n5\r\n\r\nOK\r\n"},
                         {"AT+VRA=300", "\r\nERROR\r\n"},
                         {"AT+VSD=128,50;+VIT=0;+VNH=0;+IFC=2,2;+VGT=128;+VGR=128", "\r\nOK\r\n"},
                         {"AT+VSD=?", "\r\n(0-255),(0-255)\r\n\r\nOK\r\n"},
                         {"AT+VBT?", "\r\n256,768\r\n\r\nOK\r\n"},
                         {"AT+VBT=?", "\r\n(0-1024),(0-1024)\r\n\r\nOK\r\n"},
                         {"AT+VBT=800,700", "\r\nERROR\r\n"},
                         {"AT+VTX", "\r\nERROR\r\n"},
                         {"AT+VRX", "\r\nERROR\r\n"},
                         {"ATV0", "\r\nERROR\r\n"},
                         {"ATI", "\r\nTARVANCE voice modem simulator (V.253)\r\n\r\nOK\r\n"},
                         {"AT+FCLASS=0", "\r\nOK\r\n"},
                         {"AT+FCLASS?", "\r\n0\r\n\r\nOK\r\n"},
                     });
  const VoiceModem& m = dte.modem;
  EXPECT_TRUE(noted(m, "AT+VSM=? refused: not in voice mode (AT+FCLASS=8 first)"));
  EXPECT_TRUE(noted(m, "AT+VSM=4,7200 refused: only 8000 samples a second"));
  EXPECT_TRUE(noted(m, "AT+VSM=5,8000 refused: method 5 is not offered"));
  EXPECT_TRUE(noted(m, "AT+VTX refused: no call is up"));
  EXPECT_TRUE(noted(m, "AT+VBT=800,700 refused: the first mark must be below the second"));
  // Method 4 was accepted, then 4,7200 and 5,8000 were refused and the class went back to 0. The
  // format is still mu-law, so neither a refusal nor leaving voice mode this way disturbs it.
  EXPECT_EQ(m.format(), SampleFormat::kMulaw);
}

TEST(VoiceModem, AModemWithoutVoiceSaysErrorToTheVoiceClass) {
  VoiceModemOptions o;
  // Without voice the modem lists class 0 alone and refuses to enter class 8. Everything that
  // depends on voice mode then fails as well, and so does dialling.
  o.voice = false;
  VoiceDte dte(o);
  ASSERT_TRUE(dte.command("ATE0"));
  run_exchanges(dte, {
                         {"AT+FCLASS=?", "\r\n0\r\n\r\nOK\r\n"},
                         {"AT+FCLASS=8", "\r\nERROR\r\n"},
                         {"AT+VSM=?", "\r\nERROR\r\n"},
                         {"ATD5550123", "\r\nERROR\r\n"},
                     });
  EXPECT_TRUE(noted(dte.modem, "AT+FCLASS=8 refused: this modem has no voice"));
  EXPECT_FALSE(dte.modem.voice_mode());
}

TEST(VoiceModem, AVendorListsItsFormatsUnderItsOwnNumbers) {
  VoiceModemOptions o;
  o.vsm_style = VsmStyle::kVendor;
  // The order counts: the formats are listed in it and the first is the one in use at the start,
  // which is why AT+VSM? answers 129 before anything is selected. In this style the standard
  // number 4 is refused, though mu-law itself is offered as 130.
  o.formats = {SampleFormat::kLinear16, SampleFormat::kMulaw};
  VoiceDte dte(o);
  ASSERT_TRUE(dte.command("ATE0;+FCLASS=8"));
  run_exchanges(dte, {
                         {"AT+VSM=?",
                          "\r\n129,\"16-BIT LINEAR\",(8000)\r\n"
                          "\r\n130,\"8-BIT ULAW\",(8000)\r\n\r\nOK\r\n"},
                         {"AT+VSM?", "\r\n129,8000\r\n\r\nOK\r\n"},
                         {"AT+VSM=4,8000", "\r\nERROR\r\n"},
                         {"AT+VSM=128,8000", "\r\nERROR\r\n"},  // not offered by this one
                         {"AT+VSM=130,8000", "\r\nOK\r\n"},
                     });
  EXPECT_EQ(dte.modem.format(), SampleFormat::kMulaw);
}

TEST(VoiceModem, EachNumberDoesWhatItsScriptSays) {
  using K = VoiceCallee::Kind;
  // One dial per row, timed from ATD. The defaults show in the rows without setup: 60 s until NO
  // ANSWER and 10 s until VCON when no ringback is heard. +VRA counts tenths of a second, so with
  // +VRA=30 the first ringback ends at 5 s and VCON comes at 8 s; the other two ringbacks, at 9 s
  // and 15 s, then arrive as two 'r' events.
  struct Case {
    const char* name;
    VoiceCallee callee;
    const char* setup;
    const char* result;
    int64_t after_ms;  // from the dial to the result
    std::string then;  // the events after VCON, within 20 s
  };
  VoiceCallee silence = VoiceCallee::of(K::kSilence);
  VoiceCallee quiet = VoiceCallee::of(K::kQuiet);
  const Case cases[] = {
      {"busy", VoiceCallee::of(K::kBusy), "", "BUSY", 4000, ""},
      {"no dial tone", VoiceCallee::of(K::kNoDialTone), "", "NO DIAL TONE", 2000, ""},
      {"no answer", VoiceCallee::of(K::kNoAnswer), "", "NO ANSWER", 60000, ""},
      {"no answer, S7=30", VoiceCallee::of(K::kNoAnswer), "ATS7=30", "NO ANSWER", 30000, ""},
      // Ringbacks at 3 s and 9 s; the second ends at 11 s; +VRA 5 s later, VCON.
      {"answers after 2 ringbacks", VoiceCallee::answers(2), "", "VCON", 16000, ""},
      {"answers at once", VoiceCallee::answers(0), "", "VCON", 10000, ""},  // +VRN
      {"+VRN=5", VoiceCallee::answers(0), "AT+VRN=5", "VCON", 5000, ""},
      {"busy tone", VoiceCallee::of(K::kBusyTone), "", "VCON", 10000, dle('b')},
      {"silence", silence, "", "VCON", 10000, dle('s')},
      {"quiet", quiet, "", "VCON", 10000, dle('q')},
      // +VRA shorter than the quiet between ringbacks: VCON while it still rings, then the
      // ringbacks until the callee picks up are heard off hook.
      {"+VRA=30, 3 ringbacks", VoiceCallee::answers(3), "AT+VRA=30", "VCON", 8000,
       dle('r') + dle('r')},
  };
  for (const Case& c : cases) {
    // A new modem for every row, so that S7, +VRN or +VRA set by one row cannot change the timing
    // of the next.
    Voice v;
    if (*c.setup) {
      ASSERT_TRUE(v.command(c.setup)) << c.name;
    }
    v.modem.on_dial(c.callee);
    // The dial is sent by hand instead of through call(), which would wait for VCON and fail on
    // rows that end in BUSY or NO ANSWER.
    int64_t start = v.clock.now_us();
    v.take();
    v.send("ATD5550123\r");
    ASSERT_TRUE(v.wait_for(std::string(c.result) + "\r\n", 100000)) << c.name << ": " << v.got();
    EXPECT_EQ(v.clock.now_us() - start, c.after_ms * kMs) << c.name;
    // Nothing but the result may have come since the dial; an event sent before it would show up
    // here.
    EXPECT_EQ(v.take(), "\r\n" + std::string(c.result) + "\r\n") << c.name;
    // Long enough for the slowest events to come, and also to show that rows with an empty list
    // stay quiet.
    v.wait_ms(20000);
    EXPECT_EQ(v.take(), c.then) << c.name;
    const VoiceModem::Call& call = v.modem.calls().back();
    EXPECT_EQ(call.number, "5550123");
    EXPECT_EQ(call.result, c.result) << c.name;
    // VCON alone leaves a call up. After any other result the modem is back at commands, ready for
    // another dial.
    EXPECT_EQ(v.modem.state(), std::string(c.result) == "VCON" ? VoiceModem::State::kCallUp
                                                               : VoiceModem::State::kCommand)
        << c.name;
  }
}

TEST(VoiceModem, RingingResultsWhileDiallingWhenAsked) {
  VoiceModemOptions o;
  o.ringing_results = true;
  Voice v(o);
  // call() does not take the output, so got() still holds the RINGING lines that came before VCON,
  // one for each ringback.
  v.call(VoiceCallee::answers(2));
  EXPECT_EQ(v.got(), "\r\nRINGING\r\n\r\nRINGING\r\n\r\nVCON\r\n");
}

TEST(VoiceModem, AByteWhileDiallingAbortsTheCall) {
  Voice v;
  v.modem.on_dial(VoiceCallee::answers(1));
  // The dial is still running a second later, which proves that the LF was ignored; the "x" sent
  // after that is what ends it.
  v.send("ATD5550123\r\n");  // the LF of CR LF does not abort
  v.wait_ms(1000);
  EXPECT_EQ(v.modem.state(), VoiceModem::State::kDialling);
  v.take();
  v.send("x");
  v.wait_ms(100);
  EXPECT_EQ(v.take(), "\r\nNO CARRIER\r\n");
  EXPECT_EQ(v.modem.calls().back().result, "NO CARRIER");
  EXPECT_EQ(v.modem.state(), VoiceModem::State::kCommand);
}

TEST(VoiceModem, AudioArrivesUnshieldedAndByteForByte) {
  Voice v;
  v.call(VoiceCallee::answers(1));
  ASSERT_TRUE(v.command("AT+VTX", "CONNECT\r\n"));
  std::string audio;
  // Each round has every byte value once, so a DLE among ordinary bytes, and then five DLEs
  // running. Eight rounds make 8 * 261 = 2088 bytes, more than the transmit buffer holds at once,
  // so flow control is used as well.
  for (int round = 0; round < 8; ++round) {
    for (int b = 0; b < 256; ++b) audio += static_cast<char>(b);
    audio += std::string(5, static_cast<char>(kDle));  // DLEs in a row
  }
  // play() doubles the DLEs in the audio, and false keeps it from ending the stream. That leaves
  // room to send a raw DLE SUB before the DLE ETX.
  v.play(audio, false);
  // DLE SUB stands for two DLEs.
  v.send(dle(0x1A));
  v.send(dle(kEtx));
  ASSERT_TRUE(v.wait_for("OK\r\n", 5000)) << v.got();
  ASSERT_TRUE(v.command("ATH"));
  const VoiceModem::Call& call = v.modem.calls().back();
  ASSERT_EQ(call.recordings.size(), 1u);
  // The recording holds the audio with the doubling undone, plus the two DLEs that DLE SUB stood
  // for.
  EXPECT_EQ(call.recordings[0].audio, audio + std::string(2, static_cast<char>(kDle)));
  EXPECT_EQ(call.lost_bytes, 0u);
  EXPECT_EQ(call.underruns, 0);
  EXPECT_GE(call.ended_us, 0);
  // The audio is not in the transcript; the DLE ETX that ended it is.
  std::string to_modem = v.modem.transcript().to_modem();
  // The length is given because the string begins with a zero byte. Without it the string would be
  // empty, and find() would report a match at once.
  EXPECT_EQ(to_modem.find(std::string("\x00\x01\x02", 3)), std::string::npos);
  EXPECT_NE(to_modem.find(dle(kEtx) + "ATH\r"), std::string::npos);
}

TEST(VoiceModem, ADleNotDoubledIsAnUnknownCodeAndDleCanDropsTheBuffer) {
  Voice v;
  v.call(VoiceCallee::answers(1));
  ASSERT_TRUE(v.command("AT+VTX", "CONNECT\r\n"));
  // Both bytes of the unknown pair are dropped and the audio goes on after them, so the line hears
  // "abcd".
  v.send("ab" + dle('x') + "cd");
  EXPECT_TRUE(noted(v.modem, "an unknown DLE code in the audio: DLE 78h"));
  // Lets these four bytes reach the line before DLE CAN, which would otherwise discard them with
  // the rest of the buffer.
  v.wait_ms(100);  // played
  v.send(std::string(500, 'e'));
  EXPECT_GT(v.modem.buffered(), 400u);
  v.send(dle(0x18));  // DLE CAN
  EXPECT_EQ(v.modem.buffered(), 0u);
  v.send(dle(kEtx));
  ASSERT_TRUE(v.wait_for("OK\r\n", 1000));
  const std::string& heard = v.modem.calls().back().recordings[0].audio;
  EXPECT_EQ(heard.substr(0, 4), "abcd");
  // 4 + 500 = 504 bytes would have been heard if the buffer had played out. Fewer means that DLE
  // CAN kept the waiting bytes from the line.
  EXPECT_LT(heard.size(), 504u);
}

TEST(VoiceModem, TheLinePlaysEightThousandSamplesASecond) {
  for (SampleFormat f : {SampleFormat::kLinear8, SampleFormat::kLinear16, SampleFormat::kMulaw}) {
    VoiceModemOptions o;
    o.formats = {f};
    Voice v(o);
    v.call(VoiceCallee::answers(1));
    ASSERT_TRUE(v.command("AT+VTX", "CONNECT\r\n"));
    // The length follows the sample size, 16000 bytes for 8-bit formats and 32000 for 16-bit, so
    // that each format should take the same two seconds.
    const size_t bytes = 2 * 8000 * sample_bytes(f);  // two seconds
    int64_t start = v.clock.now_us();
    v.play(std::string(bytes, 'A'), true, 40000);  // fed faster than it plays
    ASSERT_TRUE(v.wait_for("OK\r\n", 5000));
    int64_t took = v.clock.now_us() - start;
    EXPECT_GE(took, 2 * kS) << format_name(f);
    // OK may come a little after the last sample, hence the 30 ms, but never before the audio has
    // had its full time on the line.
    EXPECT_LE(took, 2 * kS + 30 * kMs) << format_name(f);
    const VoiceModem::Recording& r = v.modem.calls().back().recordings[0];
    ASSERT_EQ(r.audio.size(), bytes);
    ASSERT_FALSE(r.bursts.empty());
    const VoiceModem::Burst& last = r.bursts.back();
    // A burst must start playing when its offset says so. In an 8-bit format offset 8000 belongs
    // 1,000,000 us after the first burst, in a 16-bit one offset 16000 does; 1000 us either way is
    // allowed.
    EXPECT_NEAR(double(last.played_us - r.bursts.front().played_us),
                last.offset * 1e6 / (8000.0 * sample_bytes(f)), 1000.0)
        << format_name(f);
  }
}

TEST(VoiceModem, FlowControlHoldsTheDteBetweenTheMarks) {
  // low and high are the marks expected to be in force after setup. by_xon tells whether the modem
  // holds the DTE with XOFF and XON bytes or by dropping CTS.
  struct Case {
    const char* setup;
    size_t low, high;
    bool by_xon;
  };
  const Case cases[] = {
      {"AT", 256, 768, false},
      {"AT+VBT=100,200", 100, 200, false},
      {"AT+IFC=2,1", 256, 768, true},
  };
  for (const Case& c : cases) {
    Voice v;
    ASSERT_TRUE(v.command(c.setup)) << c.setup;
    v.call(VoiceCallee::answers(1));
    ASSERT_TRUE(v.command("AT+VTX", "CONNECT\r\n"));
    size_t most = 0;
    bool xoff = false;
    std::vector<std::pair<bool, size_t>> changes;  // CTS (or XON), and the level then
    bool last = true;
    // Records a change only when the signal flips, with the buffer level at that moment. It runs
    // twice per millisecond: before the wait, to catch CTS dropping at exactly the high mark, and
    // after it, to catch CTS raised by the line's tick or an XOFF or XON just read.
    auto observe = [&] {
      bool on = c.by_xon ? !xoff : v.modem.lines().cts;
      if (on != last) changes.push_back({on, v.modem.buffered()});
      last = on;
    };
    // 11520 bytes a second against 8000 played: the buffer fills.
    for (int ms = 0; ms < 3000; ++ms) {
      // Up to 11 bytes go in per millisecond while 8 are played, a gain of 3, so the default high
      // mark of 768 is reached after about 256 ms. CTS is checked before each byte, but xoff
      // changes only after the wait, so as many as 11 more bytes can follow an XOFF.
      for (int k = 0; k < 11 && !xoff && v.modem.lines().cts; ++k) {
        v.send("U");
        most = std::max(most, v.modem.buffered());
      }
      observe();
      v.wait_ms(1);
      for (char b : v.take()) {
        if (b == 0x13) xoff = true;
        if (b == 0x11) xoff = false;
      }
      observe();
    }
    // Four changes are two full rounds of being held and let go.
    ASSERT_GE(changes.size(), 4u) << c.setup;
    // Held at the high mark (seen a byte late through XOFF, which the DTE reads later),
    // let go once a 10 ms tick of the line has taken the level to the low mark.
    for (auto [on, level] : changes) {
      if (on) {
        EXPECT_LE(level, c.low) << c.setup;
        // 80 bytes are what the line plays in one 10 ms tick at 8000 a second. The level may
        // therefore have fallen past the low mark by less than that when the DTE is let go.
        EXPECT_GT(level + 80, c.low) << c.setup;
      } else if (c.by_xon) {
        EXPECT_GE(level + 80, c.high) << c.setup;
        EXPECT_LE(level, c.high + 11) << c.setup;
      } else {
        EXPECT_EQ(level, c.high) << c.setup;
      }
    }
    EXPECT_LE(most, c.by_xon ? c.high + 11 : c.high) << c.setup;
    EXPECT_EQ(v.modem.calls().back().lost_bytes, 0u);
    // With XON and XOFF in use CTS has to stay raised, as only one of the two signals does the
    // holding.
    EXPECT_TRUE(v.modem.lines().cts || !c.by_xon);
  }
}

TEST(VoiceModem, AudioBeyondAFullBufferIsLost) {
  Voice v;
  v.call(VoiceCallee::answers(1));
  ASSERT_TRUE(v.command("AT+VTX", "CONNECT\r\n"));
  // Dropping CTS does not stop the modem from taking bytes: it fills the buffer to 1024, and the
  // remaining 1500 - 1024 = 476 are counted as lost.
  v.send(std::string(1500, 'U'));  // CTS not looked at
  EXPECT_FALSE(v.modem.lines().cts);
  EXPECT_EQ(v.modem.buffered(), 1024u);
  EXPECT_EQ(v.modem.calls().back().lost_bytes, 476u);
  EXPECT_TRUE(noted(v.modem, "audio lost: the transmit buffer was full"));
}

// The simulator held up (a busy machine): its tick has not run when the DTE's next bytes are
// read, but the line played on all the same, and the buffer has that much room again.
TEST(VoiceModem, ALateTickStillMakesRoomForWhatTheLinePlayed) {
  Voice v;
  v.call(VoiceCallee::answers(1));
  ASSERT_TRUE(v.command("AT+VTX", "CONNECT\r\n"));
  v.take();
  v.send(std::string(700, 'U'));
  v.clock.advance_us(60 * kMs);  // no timer runs: 480 bytes went down the line meanwhile
  // The modem has to work out what was played before it takes these bytes. That gives 700 - 480 +
  // 500 = 720, below the high mark of 768, so CTS stays up. Without it, 1200 bytes would meet a
  // buffer of 1024 and 176 would be lost.
  v.send(std::string(500, 'U'));
  EXPECT_EQ(v.modem.calls().back().lost_bytes, 0u);
  EXPECT_EQ(v.modem.buffered(), 720u);
  EXPECT_TRUE(v.modem.lines().cts);
  v.send(dle(kEtx));
  ASSERT_TRUE(v.wait_for("OK\r\n", 1000)) << v.got();
  EXPECT_EQ(v.modem.calls().back().recordings[0].audio.size(), 1200u);
}

TEST(VoiceModem, AudioTooSlowIsAnUnderrunReportedOnce) {
  Voice v;
  v.call(VoiceCallee::answers(1));
  ASSERT_TRUE(v.command("AT+VTX", "CONNECT\r\n"));
  v.take();
  v.wait_ms(500);
  EXPECT_EQ(v.take(), "");  // no audio yet: nothing runs dry
  v.send(std::string(800, 'U'));
  // 800 bytes last 100 ms, so the buffer is empty for most of this wait. The next 400 ms bring no
  // second report, because one is made per dry spell.
  v.wait_ms(400);
  EXPECT_EQ(v.take(), dle('u'));
  v.wait_ms(400);
  EXPECT_EQ(v.take(), "");
  v.send(std::string(800, 'U'));
  v.wait_ms(50);
  // Sent while audio is still waiting, so the buffer runs empty after the end was announced, and
  // that is not an underrun.
  v.send(dle(kEtx));
  v.wait_ms(200);
  EXPECT_EQ(v.take(), "\r\nOK\r\n");  // the audio ends as it ought to: no underrun
  const VoiceModem::Call& call = v.modem.calls().back();
  EXPECT_EQ(call.underruns, 1);
  ASSERT_EQ(call.recordings[0].bursts.size(), 2u);
  const VoiceModem::Burst& again = call.recordings[0].bursts[1];
  EXPECT_EQ(again.played_us, again.arrived_us);  // the line starts again when audio comes
}

TEST(VoiceModem, TouchTonesInEitherStyle) {
  // A framed key opens with '/', repeats the digit every 70 ms while it is held and closes with
  // '~' at 200 ms. The plain style sends the digit once.
  struct Case {
    DtmfStyle style;
    std::vector<std::pair<int64_t, std::string>> events;  // ms after the key, what came
  };
  const Case cases[] = {
      {DtmfStyle::kFramed,
       {{0, dle('/') + dle('1')}, {70, dle('1')}, {140, dle('1')}, {200, dle('~')}}},
      {DtmfStyle::kPlain, {{0, dle('1')}}},
  };
  for (const Case& c : cases) {
    VoiceModemOptions o;
    o.dtmf_style = c.style;
    Voice v(o);
    v.call(VoiceCallee::answers(1).presses_after("1", 3000));
    int64_t vcon = v.clock.now_us();
    ASSERT_TRUE(v.command("AT+VTX", "CONNECT\r\n"));
    v.take();
    std::vector<std::pair<int64_t, std::string>> seen;
    // Stepping by 1 ms dates each event to the millisecond. The loop runs on well past the end of
    // the key, so an extra event would make the lists differ.
    for (int ms = 0; ms < 4000; ++ms) {
      v.wait_ms(1);
      std::string got = v.take();
      if (!got.empty()) seen.push_back({(v.clock.now_us() - vcon) / kMs - 3000, got});
    }
    EXPECT_EQ(seen, c.events);
    ASSERT_EQ(v.modem.calls().back().keys.size(), 1u);
    EXPECT_EQ(v.modem.calls().back().keys[0].key, '1');
    EXPECT_EQ(v.modem.calls().back().keys[0].at_us, vcon + 3 * kS);
  }
}

TEST(VoiceModem, TheCalleeHangingUpIsHeardAndWhatFollowsIsNot) {
  using L = VoiceCallee::Leaves;
  // Each row gives a way of hanging up and the event it should cause. +VSD counts the silence in
  // tenths of a second, so 20 means 2 s; the default shows as 5 s.
  struct Case {
    L how;
    const char* setup;
    int64_t event_after_ms;  // from the hang-up
    char event;
  };
  const Case cases[] = {
      {L::kBusyTone, "AT", 1000, 'b'},
      {L::kLoopBreak, "AT", 0, 'l'},
      {L::kSilence, "AT", 5000, 's'},
      {L::kSilence, "AT+VSD=128,20", 2000, 's'},
  };
  for (const Case& c : cases) {
    Voice v;
    ASSERT_TRUE(v.command(c.setup));
    // The times count from VCON. The hang-up at 2000 ms falls between the two keys, so "1" must be
    // reported and "2" neither reported nor kept in the call's keys.
    v.call(VoiceCallee::answers(1).presses_after("1", 1000).presses_after("2", 3000).hangs_up_after(
        2000, c.how));
    int64_t vcon = v.clock.now_us();
    ASSERT_TRUE(v.command("AT+VTX", "CONNECT\r\n"));
    v.take();
    v.play(std::string(8000 * 3, 'U'), false);  // three seconds: hangs up in the middle
    int64_t gone = vcon + 2 * kS;
    v.loop.run_until(gone + c.event_after_ms * kMs + 10 * kMs);
    std::string got = v.take();
    EXPECT_NE(got.find(dle(c.event)), std::string::npos) << c.event;
    EXPECT_EQ(got.find(dle('2')), std::string::npos);  // the key after the hang-up
    v.send(dle(kEtx));
    ASSERT_TRUE(v.wait_for("OK\r\n", 5000));
    ASSERT_TRUE(v.command("ATH"));
    const VoiceModem::Call& call = v.modem.calls().back();
    EXPECT_EQ(call.gone_us, gone);
    ASSERT_EQ(call.keys.size(), 1u);
    // What was played after the hang-up is not in the recording.
    const VoiceModem::Recording& r = call.recordings[0];
    const VoiceModem::Burst& last = r.bursts.back();
    // The end of the last burst is its start plus its length at 8000 bytes a second. It may pass
    // the hang-up by less than 20 ms.
    EXPECT_LT(last.played_us + int64_t(last.bytes) * kS / 8000, gone + 20 * kMs);
    EXPECT_GT(call.unheard_bytes, 8000u / 2);
    // Each of the 24000 bytes sent is counted once, either as recorded or as unheard.
    EXPECT_EQ(r.audio.size() + call.unheard_bytes, 8000u * 3);
  }
}

TEST(VoiceModem, TheRecordingSaysWhenEachPieceArrived) {
  Voice v;
  v.call(VoiceCallee::answers(1).presses_after("1", 5000));
  int64_t vcon = v.clock.now_us();
  ASSERT_TRUE(v.command("AT+VTX", "CONNECT\r\n"));
  // One second of audio, over long before the key at 5 s, so the two pieces reach the modem
  // clearly apart.
  v.play(std::string(8000, 'p'), false);  // a prompt, before the key
  ASSERT_TRUE(v.wait_for(dle('1'), 10000));
  int64_t key = vcon + 5 * kS;
  v.play(std::string(4000, 'c'));  // the code, after it
  ASSERT_TRUE(v.wait_for("OK\r\n", 5000));
  const VoiceModem::Call& call = v.modem.calls().back();
  ASSERT_EQ(call.keys[0].at_us, key);
  const VoiceModem::Recording& r = call.recordings[0];
  ASSERT_EQ(r.audio, std::string(8000, 'p') + std::string(4000, 'c'));
  for (const VoiceModem::Burst& b : r.bursts) {
    EXPECT_LE(b.arrived_us, b.played_us);
    if (b.offset >= 8000) {
      EXPECT_GE(b.arrived_us, key);
    } else {
      // Offsets below 8000 are the prompt and those from 8000 on are the code. Because a burst
      // holds bytes of one piece only, its arrival time tells whether that audio was sent before
      // or after the key.
      EXPECT_LT(b.arrived_us, key);
      EXPECT_LE(b.offset + b.bytes, 8000u);  // a burst never mixes the two
    }
  }
}

TEST(VoiceModem, HangingUpEndsTheCallEveryWay) {
  // voice_after tells whether the modem is still in class 8 afterwards. ATH and +VLS=0 only hang
  // up; the other ways also bring it back to class 0.
  struct Case {
    const char* name;
    std::function<void(Voice&)> hang_up;
    bool voice_after;
  };
  const Case cases[] = {
      {"ATH", [](Voice& v) { EXPECT_TRUE(v.command("ATH")); }, true},
      {"AT+VLS=0", [](Voice& v) { EXPECT_TRUE(v.command("AT+VLS=0")); }, true},
      {"AT+FCLASS=0", [](Voice& v) { EXPECT_TRUE(v.command("AT+FCLASS=0")); }, false},
      {"ATZ", [](Voice& v) { EXPECT_TRUE(v.command("ATZ")); }, false},
      {"DTR drop while playing",
       [](Voice& v) {
         EXPECT_TRUE(v.command("AT+VTX", "CONNECT\r\n"));
         v.send("UUUU");
         v.modem.set_dtr(false);
       },
       false},
      {"+VIT",
       [](Voice& v) {
         // +VIT counts seconds of inactivity, so 3100 ms of doing nothing is just enough for the
         // modem to hang up by itself.
         EXPECT_TRUE(v.command("AT+VIT=3"));
         v.wait_ms(3100);
       },
       false},
  };
  for (const Case& c : cases) {
    Voice v;
    std::vector<size_t> ended;
    v.modem.set_on_call_ended([&](size_t i) { ended.push_back(i); });
    v.call(VoiceCallee::answers(1));
    c.hang_up(v);
    EXPECT_EQ(v.modem.state(), VoiceModem::State::kCommand) << c.name;
    // The callback must have run exactly once, with index 0, the place of this call in calls().
    EXPECT_EQ(ended, std::vector<size_t>{0}) << c.name;
    EXPECT_GE(v.modem.calls()[0].ended_us, 0) << c.name;
    EXPECT_EQ(v.modem.voice_mode(), c.voice_after) << c.name;
    EXPECT_TRUE(v.modem.lines().cts) << c.name;
  }
}

TEST(VoiceModem, AWholeCallThroughTheTestsDte) {
  std::string audio(3000, 'a'), error;
  // A DLE as the last byte goes out doubled, directly before the DLE ETX. This checks that the end
  // of the stream is still recognised and that the byte is kept.
  audio += static_cast<char>(kDle);
  VoiceModem::Call call = testing::play_call(audio, SampleFormat::kMulaw, error);
  ASSERT_EQ(call.number, "5550123") << error;
  ASSERT_EQ(call.recordings.size(), 1u);
  EXPECT_EQ(call.recordings[0].audio, audio);
  EXPECT_EQ(call.recordings[0].format, SampleFormat::kMulaw);
  ASSERT_EQ(call.keys.size(), 1u);
  // The audio may not start before the callee's key, so play_call() has to wait for the key first.
  EXPECT_GE(call.recordings[0].bursts[0].arrived_us, call.keys[0].at_us);
}

}  // namespace
}  // namespace tarvance
