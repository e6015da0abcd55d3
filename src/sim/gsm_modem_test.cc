/*
 * Plays the program at the far end of a GSM modem's serial line and checks the exact bytes that
 * come back, the texts that reach the phone and the modem's state. A test sets the SIM, network
 * and faults in the options, types commands through the helper class, then runs the event loop on
 * a simulated clock, so long network waits cost no real time. Nothing arrives until the loop runs:
 * the modem calls its listener during a wait, and the listener collects the output. Each test
 * builds its own modems, so settings, message references and received texts start afresh with each
 * one.
 */
#include "sim/gsm_modem.h"

#include <gtest/gtest.h>

#include <string>

#include "host/event_loop.h"

namespace tarvance {
namespace {

// The clock counts microseconds while the tests speak in milliseconds, so a send time of 1500 ms
// is 1500 * kMs = 1,500,000 on the clock.
constexpr int64_t kMs = 1000;
constexpr int64_t kS = 1000000;

// smsd's PDU for "Your code is 481592" to +14155550123, and the length it gave AT+CMGS.
constexpr const char* kSmsdPdu = "0011000B914151550521F30000FF13D9775D0E1ABFC965507A0EA2E162B59C0C";

// A program on the modem's DTE side: sends bytes and collects what comes back.
class Dte {
 public:
  explicit Dte(GsmModemOptions options = {}) : loop(clock), modem(loop, std::move(options)) {
    // The listener drains the modem until read_byte has no more to give, so after a wait `got`
    // holds everything that came out during it, in order.
    modem.set_listener([this] {
      uint8_t b;
      while (modem.read_byte(b)) got += static_cast<char>(b);
    });
  }
  // Takes a view with its own length, so a text may hold a 00h byte. No time passes here: the
  // bytes reach the modem at one clock instant, and its answers need a later wait.
  void send(std::string_view bytes) {
    for (char c : bytes) modem.dte_byte(static_cast<uint8_t>(c));
  }
  // Runs the timers due in this span, which are the modem's only chance to prompt, finish a send
  // or pace its output. The clock then stands exactly `ms` later.
  void wait_ms(int64_t ms) { loop.run_until(clock.now_us() + ms * kMs); }
  /// Sends a command line and gives what came back within a second.
  std::string command(std::string_view line) {
    // The second's wait outlasts the default 50 ms prompt but not the default 1500 ms send. A
    // command therefore comes back with its prompt, while a text's result needs a longer wait of
    // its own.
    send(line);
    send("\r");
    wait_ms(1000);
    return take();
  }
  // Empties the buffer as it reads, so each check sees only what came since the last one. Output
  // nobody took stays and turns up in the next take, including the one inside command().
  std::string take() {
    std::string s;
    s.swap(got);
    return s;
  }

  // The order of these members matters: the loop is built on the clock and the modem on the loop,
  // and C++ initialises members as they are declared.
  SimClock clock;
  EventLoop loop;
  GsmModem modem;
  std::string got;
};

// The default modem with echo off, so that expected strings hold only the modem's own answers and
// not the typed command.
GsmModemOptions quiet_modem() {
  GsmModemOptions o;
  o.echo = false;
  return o;
}

TEST(GsmModem, EchoesAndAnswersCommandLines) {
  Dte d;
  // The first CR is the echo of the one that ended the command; the CR LF after it opens the
  // result.
  EXPECT_EQ(d.command("AT"), "AT\r\r\nOK\r\n");
  // Echo is still on while this line is typed, so the line itself comes back; the change shows
  // from the next command on.
  EXPECT_EQ(d.command("ATE0"), "ATE0\r\r\nOK\r\n");
  EXPECT_EQ(d.command("AT"), "\r\nOK\r\n");
  // smsd's compound line: two extended commands, one result.
  EXPECT_EQ(d.command("AT+CMEE=1;+CREG=2"), "\r\nOK\r\n");
  // Mode 2 of +CREG, set just above, is what adds the two location fields. Each query gives its
  // own line, but the whole command line gets a single OK.
  EXPECT_EQ(d.command("AT+CMEE?;+CREG?"),
            "\r\n+CMEE: 1\r\n\r\n+CREG: 2,1,\"00C3\",\"1A2B\"\r\n\r\nOK\r\n");
  // An unknown command fails the line, with plain ERROR whatever AT+CMEE says.
  EXPECT_EQ(d.command("AT+CMGF=1;+XYZ;+CMGF=0"), "\r\nERROR\r\n");
  EXPECT_EQ(d.command("AT+CMGF?"), "\r\n+CMGF: 1\r\n\r\nOK\r\n");  // done before the failure
  // A LF after the CR does nothing; "at" in lower case is a command too.
  d.send("at+cmgf=0\r\n");
  d.wait_ms(100);
  EXPECT_EQ(d.take(), "\r\nOK\r\n");
  EXPECT_EQ(d.command("ATZ"), "\r\nOK\r\n");
  EXPECT_EQ(d.command("AT"), "AT\r\r\nOK\r\n");  // ATZ restored the echo
  // A line of 302 characters is still echoed in full, CR included, and then gets one ERROR.
  EXPECT_EQ(d.command("AT" + std::string(300, 'E')),
            std::string("AT") + std::string(300, 'E') + "\r\r\nERROR\r\n");
}

TEST(GsmModem, IdentifiesItselfAndItsSim) {
  Dte d(quiet_modem());
  EXPECT_EQ(d.command("AT+CGSN"), "\r\n490154203237518\r\n\r\nOK\r\n");
  EXPECT_EQ(d.command("AT+CIMI"), "\r\n310150123456789\r\n\r\nOK\r\n");
  EXPECT_EQ(d.command("AT+CSQ"), "\r\n+CSQ: 20,99\r\n\r\nOK\r\n");
  EXPECT_EQ(d.command("AT+CPMS?"), "\r\n+CPMS: \"SM\",0,20,\"SM\",0,20,\"SM\",0,20\r\n\r\nOK\r\n");
  EXPECT_EQ(d.command("AT+CMGR=1"), "\r\nERROR\r\n");
  // Commands in a line run from left to right, so AT+CMEE=1 already governs the failure after it:
  // the same empty slot that gave plain ERROR above now gives 321, the invalid index.
  EXPECT_EQ(d.command("AT+CMEE=1;+CMGR=1"), "\r\n+CMS ERROR: 321\r\n");
  EXPECT_EQ(d.command("AT+CSCA?"), "\r\n+CSCA: \"+15555550100\",145\r\n\r\nOK\r\n");
}

// The three forms of a failure (AT+CMEE 0, 1, 2) for the SIM's and the messages' errors.
TEST(GsmModem, ErrorsAsCmeeAsks) {
  struct Case {
    int cmee;
    const char* cpin;
    const char* cmgs;
  };
  const Case cases[] = {
      {0, "\r\nERROR\r\n", "\r\nERROR\r\n"},
      {1, "\r\n+CME ERROR: 10\r\n", "\r\n+CMS ERROR: 310\r\n"},
      {2, "\r\n+CME ERROR: SIM not inserted\r\n", "\r\n+CMS ERROR: SIM not inserted\r\n"},
  };
  for (const Case& c : cases) {
    GsmModemOptions o = quiet_modem();
    o.sim = SimCard::kMissing;
    // Set as a power-on option, so the first command already fails in the form under test without
    // an AT+CMEE before it.
    o.cmee = c.cmee;
    Dte d(o);
    EXPECT_EQ(d.command("AT+CPIN?"), c.cpin) << c.cmee;
    // AT+CMGF works without a SIM; AT+CMGS then fails at once, before any prompt. The modem must
    // be back to reading commands, or a program's next line would be taken as message text.
    EXPECT_EQ(d.command("AT+CMGF=1;+CMGS=\"+14155550123\""), c.cmgs) << c.cmee;
    EXPECT_EQ(d.modem.state(), GsmModem::State::kCommand);
  }
}

TEST(GsmModem, TheSimWantsItsPinAndBlocksAfterThreeWrongOnes) {
  GsmModemOptions o = quiet_modem();
  o.sim = SimCard::kPinNeeded;
  o.cmee = 1;
  Dte d(o);
  EXPECT_EQ(d.command("AT+CPIN?"), "\r\n+CPIN: SIM PIN\r\n\r\nOK\r\n");
  // The options say home network, yet the modem reports 0 until the PIN is in: registration
  // depends on the SIM as well as on the scenario.
  EXPECT_EQ(d.command("AT+CREG?"), "\r\n+CREG: 0,0\r\n\r\nOK\r\n");  // not on the network
  EXPECT_EQ(d.command("AT+CMGS=31"), "\r\n+CMS ERROR: 311\r\n");     // no prompt
  EXPECT_EQ(d.command("AT+CPIN=\"1234\""), "\r\nOK\r\n");
  EXPECT_EQ(d.command("AT+CPIN?"), "\r\n+CPIN: READY\r\n\r\nOK\r\n");
  EXPECT_EQ(d.command("AT+CPIN=\"1234\""), "\r\n+CME ERROR: 3\r\n");  // not needed now

  // A second modem from the same options, since the first has already accepted its PIN and would
  // refuse further ones with code 3.
  Dte wrong(o);
  EXPECT_EQ(wrong.command("AT+CPIN=\"0000\""), "\r\n+CME ERROR: 16\r\n");
  EXPECT_EQ(wrong.command("AT+CPIN=\"1111\""), "\r\n+CME ERROR: 16\r\n");
  // The third wrong PIN is still answered as a wrong password (16). The block shows only
  // afterwards, when even the right PIN gets 12, PUK required.
  EXPECT_EQ(wrong.command("AT+CPIN=\"2222\""), "\r\n+CME ERROR: 16\r\n");
  EXPECT_EQ(wrong.command("AT+CPIN?"), "\r\n+CPIN: SIM PUK\r\n\r\nOK\r\n");
  EXPECT_EQ(wrong.command("AT+CPIN=\"1234\""), "\r\n+CME ERROR: 12\r\n");
}

TEST(GsmModem, RegistrationAsTheScenarioSetsIt) {
  struct Case {
    Registration registration;
    const char* plain;
    const char* located;
    const char* send;  // the result of a text sent
  };
  const Case cases[] = {
      {Registration::kNotRegistered, "+CREG: 0,0", "+CREG: 2,0", "+CMS ERROR: 331"},
      {Registration::kHome, "+CREG: 0,1", "+CREG: 2,1,\"00C3\",\"1A2B\"", "+CMGS: 0"},
      {Registration::kSearching, "+CREG: 0,2", "+CREG: 2,2", "+CMS ERROR: 331"},
      {Registration::kDenied, "+CREG: 0,3", "+CREG: 2,3", "+CMS ERROR: 331"},
      {Registration::kRoaming, "+CREG: 0,5", "+CREG: 2,5,\"00C3\",\"1A2B\"", "+CMGS: 0"},
  };
  for (const Case& c : cases) {
    GsmModemOptions o = quiet_modem();
    o.registration = c.registration;
    // Without numeric codes a failed send would say only ERROR, and the 331 looked for below would
    // never appear.
    o.cmee = 1;
    Dte d(o);
    SCOPED_TRACE(c.plain);
    EXPECT_EQ(d.command("AT+CREG?"), std::string("\r\n") + c.plain + "\r\n\r\nOK\r\n");
    EXPECT_EQ(d.command("AT+CREG=2;+CREG?"), std::string("\r\n") + c.located + "\r\n\r\nOK\r\n");
    // The answer is thrown away here, so the 331 found later must have come after Ctrl-Z: an
    // unregistered modem still prompts and takes the text before it fails.
    d.command("AT+CMGF=1;+CMGS=\"+14155550123\"");
    d.send("hello\x1A");
    d.wait_ms(3000);
    EXPECT_NE(d.take().find(c.send), std::string::npos);
    EXPECT_EQ(d.modem.phone().size(), std::string(c.send).starts_with("+CMGS") ? 1u : 0u);
  }
}

TEST(GsmModem, SendsATextInTextMode) {
  Dte d;  // echo on, as powered up
  d.command("AT+CMGF=1");
  d.send("AT+CMGS=\"+14155550123\"\r");
  // The prompt is due 50 ms after the CR: at 40 ms only the echo is there, and the 20 ms that
  // follow carry the clock past it.
  d.wait_ms(40);
  EXPECT_EQ(d.take(), "AT+CMGS=\"+14155550123\"\r");  // the prompt takes its time
  d.wait_ms(20);
  EXPECT_EQ(d.take(), "\r\n> ");
  d.send("Your code is 481592");
  d.wait_ms(10);
  EXPECT_EQ(d.take(), "Your code is 481592");  // echoed as typed
  int64_t sent_at = d.clock.now_us();
  d.send("\x1A");
  d.wait_ms(1400);
  // Echo is on, so this empty answer also shows that Ctrl-Z itself is not echoed.
  EXPECT_EQ(d.take(), "");  // the network's time
  EXPECT_TRUE(d.modem.phone().empty());
  d.wait_ms(200);
  EXPECT_EQ(d.take(), "\r\n+CMGS: 0\r\n\r\nOK\r\n");
  ASSERT_EQ(d.modem.phone().size(), 1u);
  const PhoneText& t = d.modem.phone()[0];
  EXPECT_EQ(t.number, "+14155550123");
  EXPECT_EQ(t.text, "Your code is 481592");
  // The text reaches the phone exactly when the send time ends, wherever the waits above happen to
  // stop.
  EXPECT_EQ(t.at_us, sent_at + 1500 * kMs);
}

TEST(GsmModem, TextModeLinesNumbersAndCharacterSets) {
  Dte d(quiet_modem());
  d.command("AT+CMGF=1");
  // A CR inside the text is a line break, and the modem prompts again.
  d.command("AT+CMGS=\"4155550123\",129");
  d.send("one\r\ntwo\x1A");
  d.wait_ms(2000);
  // The leading prompt answers the CR after "one"; the LF behind it adds nothing, as the phone's
  // text has a single line break.
  EXPECT_EQ(d.take(), "\r\n> \r\n+CMGS: 0\r\n\r\nOK\r\n");
  // Type 145 makes the number international; UCS2 gives number and text in hex.
  d.command("AT+CMGS=\"14155550123\",145");
  d.send("x\x1A");
  d.wait_ms(2000);  // a modem sending reads nothing
  d.command("AT+CSCS=\"UCS2\"");
  d.command("AT+CMGS=\"002B00310034003100350035003500350030003100320033\"");
  d.send("041A043E0434\x1A");
  d.wait_ms(2000);
  ASSERT_EQ(d.modem.phone().size(), 3u);
  EXPECT_EQ(d.modem.phone()[0].number, "4155550123");
  EXPECT_EQ(d.modem.phone()[0].text, "one\ntwo");
  EXPECT_EQ(d.modem.phone()[1].number, "+14155550123");
  EXPECT_EQ(d.modem.phone()[2].number, "+14155550123");
  // Four hex digits make one character, so the 12 digits sent become three characters, each two
  // bytes long in UTF-8.
  EXPECT_EQ(d.modem.phone()[2].text, "\xD0\x9A\xD0\xBE\xD0\xB4");
  // In the GSM set each byte is a septet: 00h is '@'.
  d.command("AT+CSCS=\"GSM\"");
  d.command("AT+CMGS=\"+14155550123\"");
  // The explicit length 3 keeps the 00h byte; built from the bare literal, the string would end
  // after "a".
  d.send(std::string("a\0b", 3) + "\x1A");
  d.wait_ms(2000);
  EXPECT_EQ(d.modem.phone().back().text, "a@b");
}

TEST(GsmModem, RefusesTextsAndNumbersItCannotSend) {
  GsmModemOptions o = quiet_modem();
  o.cmee = 1;
  Dte d(o);
  d.command("AT+CMGF=1;+CSCS=\"IRA\"");
  // A bad number is refused at the command itself with no prompt, whereas the bad texts below are
  // refused only after Ctrl-Z.
  EXPECT_EQ(d.command("AT+CMGS=\"+1415x\""), "\r\n+CMS ERROR: 305\r\n");
  EXPECT_EQ(d.command("AT+CMGS=\"+\""), "\r\n+CMS ERROR: 305\r\n");
  // 160 characters go; 161, or 159 and two of the extension table, do not.
  for (const auto& [text, result] : {std::pair{std::string(160, 'a'), "+CMGS: 0"},
                                     std::pair{std::string(161, 'a'), "+CMS ERROR: 305"},
                                     std::pair{std::string(159, 'a') + "[", "+CMS ERROR: 305"},
                                     std::pair{std::string("caf\xC3\xA9"), "+CMS ERROR: 305"}}) {
    // The bracket costs an escape and a code, so 159 + 2 = 161 septets, one too many. The last
    // text is short enough but has two bytes above 7Fh, which the seven-bit IRA set cannot carry.
    d.command("AT+CMGS=\"+14155550123\"");
    d.send(text + "\x1A");
    d.wait_ms(2000);
    EXPECT_NE(d.take().find(result), std::string::npos) << text.size();
  }
  EXPECT_EQ(d.modem.phone().size(), 1u);
}

TEST(GsmModem, PromptWithoutTheBlank) {
  GsmModemOptions o = quiet_modem();
  // The option replaces the whole prompt, its leading CR LF included, so the string has to supply
  // both.
  o.prompt = "\r\n>";
  Dte d(o);
  EXPECT_EQ(d.command("AT+CMGF=1;+CMGS=\"+14155550123\""), "\r\n>");
}

TEST(GsmModem, EscapeDropsTheMessage) {
  Dte d(quiet_modem());
  d.command("AT+CMGF=1;+CMGS=\"+14155550123\"");
  d.send("never sent\x1B");
  // Twice the default send time, so a message that went out despite the ESC would have shown up by
  // now.
  d.wait_ms(3000);
  EXPECT_EQ(d.take(), "\r\nOK\r\n");
  EXPECT_TRUE(d.modem.phone().empty());
  EXPECT_EQ(d.modem.state(), GsmModem::State::kCommand);
  // The next message takes the reference the dropped one never used.
  d.command("AT+CMGS=\"+14155550123\"");
  d.send("sent\x1A");
  d.wait_ms(2000);
  EXPECT_EQ(d.take(), "\r\n+CMGS: 0\r\n\r\nOK\r\n");
  // DTR dropped during the text drops it too, without a word.
  d.command("AT+CMGS=\"+14155550123\"");
  d.send("dropped");
  d.modem.set_dtr(false);
  // With the message already abandoned, this Ctrl-Z has nothing to submit and brings neither a
  // result nor a text.
  d.send("\x1A");
  d.wait_ms(2000);
  EXPECT_EQ(d.take(), "");
  EXPECT_EQ(d.modem.phone().size(), 1u);
}

TEST(GsmModem, MessageReferencesCountAndWrap) {
  GsmModemOptions o = quiet_modem();
  // Starting at 254 reaches the wrap in three sends: 254, 255, then 0, as the reference is a
  // single octet.
  o.first_reference = 254;
  Dte d(o);
  d.command("AT+CMGF=1");
  std::string results;
  for (int i = 0; i < 3; ++i) {
    d.command("AT+CMGS=\"+14155550123\"");
    d.send("x\x1A");
    // Each send must finish before the next AT+CMGS, since a modem that is sending reads no
    // commands.
    d.wait_ms(2000);
    results += d.take();
  }
  EXPECT_EQ(results,
            "\r\n+CMGS: 254\r\n\r\nOK\r\n\r\n+CMGS: 255\r\n\r\nOK\r\n\r\n+CMGS: 0\r\n\r\nOK\r\n");
}

TEST(GsmModem, SendsAPduAsSmsdDoes) {
  Dte d(quiet_modem());
  EXPECT_EQ(d.command("AT+CMGF=0"), "\r\nOK\r\n");
  // The length leaves out the service centre field at the front. The PDU has 64 hex digits, or 32
  // octets, and its leading 00 is that field, which leaves 31.
  EXPECT_EQ(d.command("AT+CMGS=31"), "\r\n> ");
  d.send(kSmsdPdu);
  d.send("\x1A");
  d.wait_ms(2000);
  EXPECT_EQ(d.take(), "\r\n+CMGS: 0\r\n\r\nOK\r\n");
  ASSERT_EQ(d.modem.phone().size(), 1u);
  EXPECT_EQ(d.modem.phone()[0].number, "+14155550123");
  EXPECT_EQ(d.modem.phone()[0].text, "Your code is 481592");
  // A length that does not match, a PDU that is not hex, and a number in PDU mode fail.
  d.command("AT+CMEE=1");
  // One below and one above the true 31. The modem prompts for both and compares the length only
  // once Ctrl-Z is in.
  for (const char* length : {"30", "32"}) {
    d.command(std::string("AT+CMGS=") + length);
    d.send(kSmsdPdu);
    d.send("\x1A");
    d.wait_ms(2000);
    EXPECT_EQ(d.take(), "\r\n+CMS ERROR: 304\r\n") << length;
  }
  d.command("AT+CMGS=31");
  d.send(std::string(kSmsdPdu).substr(0, 60) + "ZZ\x1A");
  d.wait_ms(2000);
  EXPECT_EQ(d.take(), "\r\n+CMS ERROR: 304\r\n");
  EXPECT_EQ(d.command("AT+CMGS=\"+14155550123\""), "\r\n+CMS ERROR: 304\r\n");
  // This length is turned down at the command, without a prompt, unlike the 30 and 32 above.
  EXPECT_EQ(d.command("AT+CMGS=165"), "\r\n+CMS ERROR: 304\r\n");
  EXPECT_EQ(d.modem.phone().size(), 1u);
}

TEST(GsmModem, AModemThatKnowsPduModeOnly) {
  GsmModemOptions o = quiet_modem();
  o.text_mode = false;
  o.cmee = 1;
  Dte d(o);
  EXPECT_EQ(d.command("AT+CMGF=?"), "\r\n+CMGF: (0)\r\n\r\nOK\r\n");
  EXPECT_EQ(d.command("AT+CMGF=1"), "\r\n+CMS ERROR: 303\r\n");
  // The refused change must leave the mode as it was, or the PDU sent next would be read as text.
  EXPECT_EQ(d.command("AT+CMGF?"), "\r\n+CMGF: 0\r\n\r\nOK\r\n");
  EXPECT_EQ(d.command("AT+CMGS=31"), "\r\n> ");
  d.send(kSmsdPdu);
  d.send("\x1A");
  d.wait_ms(2000);
  EXPECT_EQ(d.take(), "\r\n+CMGS: 0\r\n\r\nOK\r\n");
  ASSERT_EQ(d.modem.phone().size(), 1u);
  EXPECT_EQ(d.modem.phone()[0].text, "Your code is 481592");
}

TEST(GsmModem, APhoneJoinsTheParts) {
  Dte d(quiet_modem());
  const char* parts[][2] = {
      {"154",
       "0051000B914151550521F30000FFA0050003E30201B2EFBA1C440D4AAD41E7B0081ABFC965507A0EA2E162B5"
       "9CCC05CABEEB72103528B5069DC32268FC269741E93988868BD572321728FBAECB41D4A0D41A740E8BA0F19B"
       "5C06A5E7201A2E56CBC95CA0ECBB2E075183526BD0392C82C66F7219949E8368B8582D277381B2EFBA1C440D"
       "4AAD41E7B0081ABFC965507A0EA2E162B59CCC05CABEEB"},
      {"96",
       "0051000B914151550521F30000FF5D050003E30202E4206A506A0D3A8745D0F84D2E83D273100D17ABE5642E"
       "50F65D9783A841A935E81C1641E337B90C4ACF41345CAC9693B940D9775D0EA206A5D6A07358048DDFE43228"
       "3D07D170B15A4EE602"},
  };
  // The second part first: the phone shows the message once both are in, in order.
  std::string results;
  for (int i : {1, 0}) {
    d.command(std::string("AT+CMGS=") + parts[i][0]);
    d.send(parts[i][1]);
    d.send("\x1A");
    d.wait_ms(2000);
    results += d.take();
    // Nothing is shown after the part at index 1, which goes first; the part at index 0 completes
    // the message and the phone gains one text.
    EXPECT_EQ(d.modem.phone().size(), i == 1 ? 0u : 1u);
  }
  // Each part is a send of its own and uses up a reference, though the two make a single text on
  // the phone.
  EXPECT_EQ(results, "\r\n+CMGS: 0\r\n\r\nOK\r\n\r\n+CMGS: 1\r\n\r\nOK\r\n");
  ASSERT_EQ(d.modem.phone().size(), 1u);
  EXPECT_TRUE(d.modem.phone()[0].text.starts_with("Your TARVANCE code is 481592. Your"));
  EXPECT_TRUE(d.modem.phone()[0].text.ends_with("code is 481592."));
}

TEST(GsmModem, FaultsByScenario) {
  struct Case {
    const char* what;
    SendOutcome outcome;
    const char* after_text;  // what comes after Ctrl-Z within 70 s
    GsmModem::State state;
  };
  // Makes a refusal with a given code. Codes such as 332 and 38 have no name in the modem's own
  // error list, so the scenario's number must come through as it stands.
  auto error = [](int n) {
    SendOutcome o;
    o.kind = SendOutcome::Kind::kError;
    o.error = n;
    return o;
  };
  SendOutcome hung;
  hung.kind = SendOutcome::Kind::kNoResult;
  SendOutcome late;
  // Delivered, but only after 65 s. That falls between the two waits below: no text yet at 60 s,
  // one text at 70 s.
  late.after_ms = 65000;
  const Case cases[] = {
      {"SMSC unknown", error(330), "\r\n+CMS ERROR: 330\r\n", GsmModem::State::kCommand},
      {"no network", error(331), "\r\n+CMS ERROR: 331\r\n", GsmModem::State::kCommand},
      {"network timeout", error(332), "\r\n+CMS ERROR: 332\r\n", GsmModem::State::kCommand},
      {"network out of order", error(38), "\r\n+CMS ERROR: 38\r\n", GsmModem::State::kCommand},
      {"unknown", error(500), "\r\n+CMS ERROR: 500\r\n", GsmModem::State::kCommand},
      {"no result", hung, "", GsmModem::State::kHung},
      {"a late result", late, "\r\n+CMGS: 0\r\n\r\nOK\r\n", GsmModem::State::kCommand},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GsmModemOptions o = quiet_modem();
    o.cmee = 1;
    o.sends = {c.outcome};
    Dte d(o);
    EXPECT_EQ(d.command("AT+CMGF=1;+CMGS=\"+14155550123\""), "\r\n> ");
    d.send("text\x1A");
    d.wait_ms(60000);
    EXPECT_EQ(d.modem.phone().size(), 0u);
    d.wait_ms(10000);
    EXPECT_EQ(d.take(), c.after_text);
    EXPECT_EQ(d.modem.state(), c.state);
    // Only the late case sets a positive delay; the others keep -1 and must leave the phone empty.
    EXPECT_EQ(d.modem.phone().size(), c.outcome.after_ms > 0 ? 1u : 0u);
  }
}

TEST(GsmModem, NoPromptThenEscape) {
  GsmModemOptions o = quiet_modem();
  o.sends = {SendOutcome{SendOutcome::Kind::kNoPrompt}};
  Dte d(o);
  d.send("AT+CMGF=1;+CMGS=\"+14155550123\"\r");
  d.wait_ms(10000);
  EXPECT_EQ(d.take(), "");  // the prompt never comes (nor AT+CMGF's OK: AT+CMGS ends the line)
  // The modem is already taking text although it never said so, which is why the ESC below is
  // answered with OK just as after a prompt.
  EXPECT_EQ(d.modem.state(), GsmModem::State::kText);
  d.send("\x1B");
  d.wait_ms(100);
  EXPECT_EQ(d.take(), "\r\nOK\r\n");
  EXPECT_TRUE(d.modem.phone().empty());
}

TEST(GsmModem, EachSendTakesTheNextOutcomeAndTheLastGoesOn) {
  GsmModemOptions o = quiet_modem();
  o.cmee = 1;
  SendOutcome failed{SendOutcome::Kind::kError, 500};
  // The first send fails and the second is delivered; the third finds no entry of its own and
  // repeats the last.
  o.sends = {failed, SendOutcome{}};
  Dte d(o);
  d.command("AT+CMGF=1");
  std::string results;
  for (int i = 0; i < 3; ++i) {
    d.command("AT+CMGS=\"+14155550123\"");
    d.send("x\x1A");
    d.wait_ms(2000);
    results += d.take();
  }
  // The failed send uses no reference, so the two delivered ones get 0 and 1.
  EXPECT_EQ(results, "\r\n+CMS ERROR: 500\r\n\r\n+CMGS: 0\r\n\r\nOK\r\n\r\n+CMGS: 1\r\n\r\nOK\r\n");
  // Counts AT+CMGS commands taken, the failed one included, not messages delivered.
  EXPECT_EQ(d.modem.sends_begun(), 3);
}

TEST(GsmModem, UnsolicitedLinesInBetween) {
  GsmModemOptions o = quiet_modem();
  o.unsolicited = {
      {UnsolicitedLine::When::kAt, 500, "RING"},
      {UnsolicitedLine::When::kBeforePrompt, 0, "+CMTI: \"SM\",1"},
      {UnsolicitedLine::When::kBeforeResult, 0, "+CREG: 5"},
  };
  Dte d(o);
  // A command line being typed holds the line back until its result is out.
  d.send("AT+CS");
  // RING falls due at 500 ms, in the middle of this wait, while the command line is only half
  // typed.
  d.wait_ms(1000);
  EXPECT_EQ(d.take(), "");
  d.send("Q\r");
  d.wait_ms(100);
  EXPECT_EQ(d.take(), "\r\n+CSQ: 20,99\r\n\r\nOK\r\n\r\nRING\r\n");
  // The unsolicited line has its own CR LF on both sides and comes before the prompt, so a program
  // must look past it to find "> ".
  EXPECT_EQ(d.command("AT+CMGF=1;+CMGS=\"+14155550123\""), "\r\n+CMTI: \"SM\",1\r\n\r\n> ");
  d.send("x\x1A");
  d.wait_ms(2000);
  EXPECT_EQ(d.take(), "\r\n+CREG: 5\r\n\r\n+CMGS: 0\r\n\r\nOK\r\n");
}

TEST(GsmModem, NoServiceCentreNoSend) {
  GsmModemOptions o = quiet_modem();
  o.smsc = "";
  o.cmee = 1;
  Dte d(o);
  d.command("AT+CMGS=31");
  d.send(kSmsdPdu);
  d.send("\x1A");
  d.wait_ms(2000);
  EXPECT_EQ(d.take(), "\r\n+CMS ERROR: 330\r\n");
  // A PDU that names its own service centre goes all the same, as does one set by AT+CSCA.
  d.command("AT+CMGS=31");
  // Skipping two hex digits drops the PDU's leading 00 and puts a full service centre field in its
  // place. The length given stays 31, because that field is not counted.
  d.send(std::string("07915155555001F0") + (kSmsdPdu + 2));
  d.send("\x1A");
  d.wait_ms(2000);
  EXPECT_EQ(d.take(), "\r\n+CMGS: 0\r\n\r\nOK\r\n");
  EXPECT_EQ(d.command("AT+CSCA=\"+15555550100\",145;+CSCA?"),
            "\r\n+CSCA: \"+15555550100\",145\r\n\r\nOK\r\n");
}

TEST(GsmModem, PacesItsOutputAtTheDteSpeed) {
  GsmModemOptions o = quiet_modem();
  // At ten bits a character this speed gives one about every 1.04 ms, so a 10 ms wait cuts the
  // answer off inside the IMEI.
  o.dte_speed = 9600;
  Dte d(o);
  d.send("AT+CGSN\r");
  d.wait_ms(10);  // 9 characters at 960 a second
  EXPECT_EQ(d.take(), "\r\n49015420");
  d.wait_ms(100);
  // The remaining 15 characters need about 16 ms, well within the wait, and must carry on exactly
  // where the first read stopped.
  EXPECT_EQ(d.take(), "3237518\r\n\r\nOK\r\n");
}

}  // namespace
}  // namespace tarvance
