#include "tools/frontend/dial_watch.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "tools/frontend/modem_end_testing.h"

namespace tarvance::frontend {
namespace {

struct Watched {
  ModemEnd modem;
  std::vector<std::pair<std::string, std::string>> dials;  // number, refusal
  DialWatch watch;

  explicit Watched(std::vector<std::string> allow = {})
      : watch(modem, DialWatch::Rules{std::move(allow), 3, 1},
              [this](const std::string& n, const std::string& r) { dials.emplace_back(n, r); }) {}
  void door_sends(std::string_view bytes) {
    watch.send_bytes({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()});
  }
};

using Dials = std::vector<std::pair<std::string, std::string>>;

TEST(DialWatch, TheNumberIsTheDialStringWithoutItsModifiers) {
  EXPECT_EQ(DialWatch::dialled_number("T555-0123"), "5550123");
  EXPECT_EQ(DialWatch::dialled_number("T 1 (415) 555-0123"), "1(415)5550123");
  EXPECT_EQ(DialWatch::dialled_number("P9,,W1-900-555-0199"), "919005550199");
  EXPECT_EQ(DialWatch::dialled_number("tl"), "L");
  const std::vector<std::string> allow = {"5550123", "1415*"};
  EXPECT_TRUE(DialWatch::allowed("5550123", allow));
  EXPECT_TRUE(DialWatch::allowed("14155550123", allow));
  EXPECT_TRUE(DialWatch::allowed("1415", allow));
  EXPECT_FALSE(DialWatch::allowed("55501234", allow));  // no * after it
  EXPECT_FALSE(DialWatch::allowed("19005550199", allow));
  EXPECT_FALSE(DialWatch::allowed("1415555012#", allow));  // anything but digits
  EXPECT_FALSE(DialWatch::allowed("L", allow));            // the last number, whichever
  EXPECT_FALSE(DialWatch::allowed("", allow));
  EXPECT_TRUE(DialWatch::allowed("L", {}));  // no patterns: any
}

// Each way a door may have the modem dial, read as the modem reads its command line.
TEST(DialWatch, EveryDialIsReadBeforeItReachesTheModem) {
  const struct {
    const char* what;
    std::string sent;
    std::vector<std::string> numbers;
  } cases[] = {
      {"the door's own", "ATDT555-0123\r\n", {"5550123"}},
      {"lower case", "atdt5550123\r", {"5550123"}},
      {"after other commands", "ATZ&C1S7=60DT5550123\r", {"5550123"}},
      {"an &D2 is no dial", "AT&D2\r", {}},
      {"an extended command before it", "AT+FCLASS=0;DT5550123\r", {"5550123"}},
      {"two on one line", "ATDT5550123;DT5550124\r", {"5550123", "5550124"}},
      {"edited with backspace", "ATDT5559\b0123\r", {"5550123"}},
      {"no command", "HELLO\r", {}},
      {"A/ repeats the last line", "ATDT5550123\rA/", {"5550123", "5550123"}},
      {"the escape's own bytes", "\x01\x01\x01", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Watched w;
    w.door_sends(c.sent);
    std::vector<std::string> numbers;
    for (const auto& [n, refusal] : w.dials) {
      EXPECT_EQ(refusal, "");
      numbers.push_back(n);
    }
    EXPECT_EQ(numbers, c.numbers);
    EXPECT_EQ(w.modem.got, c.sent);  // all of it reached the modem, unchanged
  }
}

TEST(DialWatch, ADialOutsideThePatternsNeverReachesTheModemNorDoesAnythingAfter) {
  Watched w({"5550123"});
  w.door_sends("ATZ\rATDT555-0123\r");
  w.door_sends("ATH0\rATDT1-900-555-0199\rATDT5550123\r");
  EXPECT_EQ(w.modem.got, "ATZ\rATDT555-0123\rATH0\r");
  EXPECT_EQ(w.dials, (Dials{{"5550123", ""}, {"19005550199", "not a number --dial-allow allows"}}));
  EXPECT_TRUE(w.watch.refused());
}

TEST(DialWatch, AFourthDialInOneLendIsRefused) {
  Watched w;
  w.door_sends("ATDT1\rATDT2\rA/ATDT4\r");
  EXPECT_EQ(w.modem.got, "ATDT1\rATDT2\rA/");
  EXPECT_EQ(w.dials,
            (Dials{{"1", ""}, {"2", ""}, {"2", ""}, {"4", "more than 3 dials in one lend"}}));
}

TEST(DialWatch, WithTheCallerOnLineOnlyTheEscapeMakesBytesCommands) {
  Watched w({"5550123"});
  w.modem.carrier = true;
  // The caller's text, however it reads, is the caller's.
  w.door_sends("ATDT19005550199\r\nat Dallas\r\n");
  EXPECT_TRUE(w.dials.empty());
  EXPECT_FALSE(w.watch.refused());
  // The escape, then a dial in command mode with the carrier still up.
  w.door_sends("\x01\x01\x01");
  w.door_sends("ATDT19005550199\r");
  EXPECT_TRUE(w.watch.refused());
  EXPECT_EQ(w.modem.got, "ATDT19005550199\r\nat Dallas\r\n\x01\x01\x01");
}

TEST(DialWatch, BackOnlineAfterAtoAndEveryLineReadWhenDcdNoLongerTells) {
  Watched w({"5550123"});
  w.modem.carrier = true;
  w.door_sends(
      "\x01\x01\x01"
      "ATO\r");
  w.door_sends("ATDT19005550199\r");  // the caller's again
  EXPECT_FALSE(w.watch.refused());
  // The door sets DCD always on: from then on its lines are read whatever DCD says.
  w.door_sends(
      "\x01\x01\x01"
      "AT&C0O\r");
  w.door_sends("ATDT19005550199\r");
  EXPECT_TRUE(w.watch.refused());
  // A new escape character set by the door is the one watched.
  Watched v({"5550123"});
  v.door_sends("ATS2=43\r");
  v.modem.carrier = true;
  v.door_sends(
      "\x01\x01\x01"
      "ATDT19005550199\r");
  EXPECT_FALSE(v.watch.refused());
  v.door_sends("+++ATDT19005550199\r");
  EXPECT_TRUE(v.watch.refused());
}

TEST(DialWatch, ALineTooLongToReadIsRefused) {
  Watched w;
  w.door_sends("AT" + std::string(DialWatch::kMaxCommand, 'S'));
  ASSERT_TRUE(w.watch.refused());
  EXPECT_EQ(w.dials.back().second, "a command too long to read");
  EXPECT_EQ(w.modem.got, "");
}

}  // namespace
}  // namespace tarvance::frontend
