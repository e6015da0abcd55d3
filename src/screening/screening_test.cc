#include "screening/screening.h"

#include <gtest/gtest.h>

#include <optional>

#include "files/text_file.h"
#include "harness.h"
#include "visit/visit.h"

namespace tarvance {
namespace {

using testing::run_in_visit;
using testing::fill_message_slots;
using testing::SimPc;
using testing::SimPcOptions;

// Runs `check` for a caller with `phone`; returns the reason's first text line shown on the
// screen when the check ended the visit, or nullopt when it returned.
struct Outcome {
  // False when the check ended the visit, since the line that sets it is then never reached.
  bool returned;
  std::string screen;
  // Copied only after the check returns. It stays false for an ended visit, even where
  // check_area_code had already set the visit's own flag.
  bool long_distance;
};

Outcome run_check(SimPc& sim, const std::string& phone, const Settings& s,
                  const std::function<void(Visit&)>& check) {
  Outcome out{false, "", false};
  run_in_visit(sim, s, [&](Visit& v) {
    fill_message_slots(v);
    v.door.caller_phone = Text(phone);
    // The fields are cut from fixed positions: "415-555-0123" gives area code 415 and exchange
    // "555". A phone of four characters or fewer, such as "4155", gets an empty exchange, which
    // also keeps substr from starting past the end.
    v.door.area_code = static_cast<int16_t>(std::atoi(phone.substr(0, 3).c_str()));
    v.door.exchange = Text(phone.size() > 4 ? phone.substr(4, 3) : "");
    check(v);
    out.returned = true;
    out.long_distance = v.state.long_distance;
  });
  // Read after the visit is over, so that the message shown by terminate_visit is included.
  out.screen = sim.screen();
  return out;
}

TEST(CheckBadNumber, PrefixAndWildcardLines) {
  struct Case {
    const char* list;  // nullptr: no file
    const char* phone;
    bool barred;
  };
  // A plain line bars by prefix, with its spaces counting. A "***" line compares characters 5 to
  // 12 instead: "***-555-0123" and "602-555-0123" both yield "555-0123". A bare "***" yields
  // nothing there, so it bars "4155", which yields nothing either, but not a full number. Blank
  // lines must be skipped, as an empty prefix would match everyone.
  const Case cases[] = {
      {"900\r\n", "900-555-1212", true},
      {"900\r\n", "415-555-0123", false},
      {"415-555\r\n", "415-555-0123", true},
      {"***-555-0123\r\n", "415-555-0123", true},
      {"***-555-0123\r\n", "602-555-0123", true},
      {"***-555-0123\r\n", "415-555-0124", false},
      {"***\r\n", "415-555-0123", false},
      {"***\r\n", "4155", true},
      {"415 \r\n", "415 555-0123", true},
      {"415 \r\n", "415-555-0123", false},
      {";415\r\n\r\n", "415-555-0123", false},
      {"415-555-0123-99\r\n", "415-555-0123", false},  // longer than the phone
      {"602\n415-555\n", "415-555-0123", true},        // LF-only line ends
      {nullptr, "415-555-0123", false},
  };
  for (const Case& c : cases) {
    SimPc sim;
    if (c.list != nullptr) sim.dir.write("RNBad.LST", c.list);
    Outcome o = run_check(sim, c.phone, Settings{}, check_bad_number);
    EXPECT_EQ(o.returned, !c.barred) << (c.list ? c.list : "(none)") << " / " << c.phone;
    if (c.barred) {
      EXPECT_NE(o.screen.find("      slot 2"), std::string::npos);
    }
  }
}

TEST(CheckAlreadyVerified, OnlyTheTextBeforeTheCommaCounts) {
  struct Case {
    const char* list;
    bool verified;
    // Most rows use this number; the last three give their own to try a comma inside the phone and
    // a phone without dashes.
    const char* phone = "415-555-0123";
  };
  // The phone must be followed by a comma or the end of the line. In "415-555-0123 , JOHN" a space
  // follows, so it does not match, and "415-555-01234" fails on the extra digit. A phone holding a
  // comma is refused outright, even against an identical line.
  const Case cases[] = {
      {"415-555-0123, JOHN SMITH\r\n", true},
      {"602-555-1111, A\r\n415-555-0123\r\n", true},
      {"415-555-0124, JOHN SMITH\r\n", false},
      {"415-555-0123 , JOHN\r\n", false},
      {nullptr, false},
      // The text before the first comma is compared whole, so a number with a comma in it is
      // on no line.
      {"415-555-0123,JOHN\r\n", true},
      {"415-555-01234, JOHN\r\n", false},
      {"415-555-012, JOHN\r\n", false},
      {"415-555-0123X, JOHN\r\n", false},
      {"415,555, JOHN\r\n415,555\r\n", false, "415,555"},
      {"415\r\n", false, "415,555"},
      {"5550123, A, B\r\n", true, "5550123"},
  };
  for (const Case& c : cases) {
    SimPc sim;
    if (c.list != nullptr) sim.dir.write("RNUser.LST", c.list);
    Outcome o = run_check(sim, c.phone, Settings{}, check_already_verified);
    EXPECT_EQ(o.returned, !c.verified) << (c.list ? c.list : "(none)") << " / " << c.phone;
    if (c.verified) {
      EXPECT_NE(o.screen.find("      slot 15"), std::string::npos);
    }
  }
}

TEST(CheckAreaCode, TheOwnCodeThenTheLongDistanceList) {
  // kLongDistance covers two statuses, long distance switched off and an area code the list
  // allows, because check_area_code treats both alike: it sets the flag and returns.
  enum class Result { kLocal, kLongDistance, kEnded };
  struct Case {
    const char* list;
    const char* phone;
    bool allow_long_distance;
    int16_t limited_level;
    Result result;
    const char* shown;  // a text on the screen afterwards
  };
  // Only three characters of each line are read, so "415 is ours" is 415. With long distance off,
  // the check returns before looking past the first line; with it on, the later lines must hold
  // the code or "ALL" in either case. The last two rows differ only in the limited level: 0 ends
  // with reason 34, 20 leads to the limited upgrade.
  const Case cases[] = {
      {nullptr, "415-555-0123", false, 0, Result::kEnded, "RNAreaCd.LST not found.  Program halted."},
      {"", "415-555-0123", false, 0, Result::kEnded, "Bad first Listing in RNAREACD.LST"},
      {"\r\n415\r\n", "415-555-0123", false, 0, Result::kEnded, "Bad first Listing"},
      {"ABC\r\n", "415-555-0123", false, 0, Result::kEnded, "Bad first Listing"},
      {"; BBS area code\r\n602\r\n", "415-555-0123", true, 0, Result::kLocal, ""},
      {"602\r\n", "602-555-0123", false, 0, Result::kLocal, ""},
      {"415 is ours\r\n", "415-555-0123", false, 0, Result::kLocal, ""},
      {" 415\r\n", "415-555-0123", false, 0, Result::kLongDistance, ""},  // reads " 41"
      {"602\r\n", "415-555-0123", false, 0, Result::kLongDistance, ""},
      {"602\r\n;415\r\n\r\nall\r\n", "415-555-0123", true, 0, Result::kLongDistance, ""},
      {"602\r\n415\r\n", "415-555-0123", true, 0, Result::kLongDistance, ""},
      {"602\r\n213\r\n", "415-555-0123", true, 0, Result::kEnded, ""},          // reason 34
      {"602\r\n213\r\n", "415-555-0123", true, 20, Result::kEnded, "slot 5"},   // limited
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.list ? c.list : "(none)") + " / " + c.phone);
    SimPc sim;
    if (c.list != nullptr) sim.dir.write("RNAreaCd.LST", c.list);
    Settings s;
    s.allow_long_distance = c.allow_long_distance;
    s.limited_level = c.limited_level;
    s.limited_minutes = 15;
    Outcome o = run_check(sim, c.phone, s, check_area_code);
    EXPECT_EQ(o.returned, c.result != Result::kEnded);
    if (o.returned) {
      EXPECT_EQ(o.long_distance, c.result == Result::kLongDistance);
    }
    // An empty text means that the row expects nothing particular on the screen.
    if (*c.shown != 0) {
      EXPECT_NE(o.screen.find(c.shown), std::string::npos);
    }
    // An ended visit records the number only by way of the limited upgrade, so RNUser.LST must be
    // absent after every other outcome, including returns.
    bool limited = c.limited_level > 0 && c.result == Result::kEnded;
    EXPECT_EQ(sim.dir.exists("RNUser.LST"), limited);
    if (limited) {
      EXPECT_NE(o.screen.find("raised to 20 (LIMITED ACCESS),"), std::string::npos);
    }
  }
}

TEST(ExchangeListed, FirstThreeCharactersUpperCased) {
  struct Case {
    const char* list;
    const char* phone;
    bool listed;
  };
  // The list's line is upper-cased but the exchange is not: "abc" becomes "ABC" and matches a
  // phone typed with "ABC", not one with "abc". Comments and blank lines are passed over, and
  // "all" matches every exchange.
  const Case cases[] = {
      {"555 downtown\r\n", "415-555-0123", true},
      {"; comment\r\n\r\n555\r\n", "415-555-0123", true},
      {"all\r\n", "415-777-0123", true},
      {"556\r\n", "415-555-0123", false},
      {"abc\r\n", "415-ABC-0123", true},
      {"abc\r\n", "415-abc-0123", false},  // the exchange is compared as the caller typed it
      {nullptr, "415-555-0123", false},
  };
  for (const Case& c : cases) {
    SimPc sim;
    if (c.list != nullptr) sim.dir.write("RNExchng.LST", c.list);
    bool listed = false;
    // exchange_listed answers with a value and does not end the visit for an absent list, so the
    // lambda carries the answer out by reference and the Outcome is ignored.
    run_check(sim, c.phone, Settings{}, [&](Visit& v) { listed = exchange_listed(v); });
    EXPECT_EQ(listed, c.listed) << (c.list ? c.list : "(none)") << " / " << c.phone;
  }
}

}  // namespace
}  // namespace tarvance
