// Whole visits on the simulated modem: what the caller received byte for byte, what the modem
// was sent and when, the files afterwards, the exit code and the virtual time.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "caller_texts.h"
#include "harness.h"
#include "sim/hayes_modem.h"

namespace tarvance {
namespace {

using testing::agreeable_choosing;
using testing::banner;
using testing::click;
using testing::crlf_lines;
using testing::introduction;
using testing::menu;
using testing::numbered_messages;
using testing::run_visit;
using testing::sample_door_file;
using testing::SimPc;
using testing::typing_passwords;
using testing::VisitResult;

// The door's own lines start with these six spaces, and the expected texts below are compared byte
// for byte, so a changed width would break them.
const std::string kIndent(6, ' ');
const std::string kEsc = "\x1b";

// A door directory, its modem and a run of the door.
struct Visit {
  // Each pair in `door_changes` is a line number of SFDOORS.DAT, counted from 1, and the text to
  // put there: {11, "10"} starts the caller at level 10. The two lists make area code 415 and
  // exchange 555 known. RNUser.LST and RNBad.LST are not written, so a test that needs one adds it
  // before run().
  explicit Visit(const std::vector<std::pair<int, std::string>>& door_changes = {},
                 CallerScript caller = agreeable_choosing("A"), HayesModemOptions options = {}) {
    sim.dir.write("SFDOORS.DAT", sample_door_file(door_changes));
    sim.dir.write("MESSAGES.TXT", numbered_messages());
    sim.dir.write("RNAreaCd.LST", "415\r\n");
    sim.dir.write("RNExchng.LST", "555\r\n");
    options.caller = std::move(caller);
    modem = &sim.attach_modem(std::move(options));
  }
  VisitResult run(const Settings& s = Settings{}) {
    VisitResult r = run_visit(sim, s);
    return r;
  }
  // Call 0 is the one the door began with and call 1 the callback. at() throws when there was no
  // callback, which fails the test instead of reading past the end.
  std::string first_caller() const { return modem->calls().at(0).received; }
  std::string callback_caller() const { return modem->calls().at(1).received; }
  std::string door_line(int n) const { return crlf_lines(sim.dir.read("SFDOORS.DAT")).at(n - 1); }
  // Compares with a freshly made sample, so a test that built its Visit with changes to the file
  // has to pass the same changes here.
  bool door_file_unchanged(const std::vector<std::pair<int, std::string>>& changes = {}) const {
    return sim.dir.read("SFDOORS.DAT") == sample_door_file(changes);
  }

  SimPc sim;
  HayesModem* modem;
};

// Ends right after the prompt, so that the asterisks echoed for the password can be appended
// directly.
std::string greeting() {
  return kEsc + "[2J" + "\r\n\r\n" + kIndent + "This is TARVANCE calling for JOHN SMITH.\r\n\r\n" +
         kIndent + "Enter your Password: ";
}

// The bytes are code page 437: 0xCD and the corners draw a double frame 51 columns wide inside,
// and 0xFA is the raised dot. Level and minutes are right-aligned in four columns, which is why
// the defaults carry two leading spaces.
std::string success_screen(const std::string& level = "  10", const std::string& minutes = "  30") {
  std::string eleven(11, ' ');
  std::string bar(51, '\xCD');
  std::string blank(51, ' ');
  return kEsc + "[2J" + eleven + "\xC9" + bar + "\xBB\r\n" + eleven + "\xBA" + blank + "\xBA\r\n" +
         eleven + "\xBA    Congratulations, you've been TARVANCED!!!      \xBA\r\n" + eleven +
         "\xBA" + blank + "\xBA\r\n" + eleven + "\xC8" + bar + "\xBC\r\n" + "\r\n" + kIndent +
         kIndent + "NEW SECURITY LEVEL\xFA\xFA\xFA\xFA\xFA\xFA: " + level + "\r\n" + "\r\n" +
         kIndent + kIndent + "NEW DAILY ACCESS TIME\xFA\xFA\xFA: " + minutes + "\r\n\r\n";
}

TEST(Visit, TheTypicalVisitVerifiesALocalCaller) {
  Visit t;
  // The far end has to be in place before run(), since the whole visit, callback included, happens
  // inside that call.
  t.modem->on_dial(FarEnd::answers(typing_passwords({"secret"})));
  VisitResult r = t.run();
  SCOPED_TRACE(t.modem->transcript().dump());

  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(t.first_caller(), introduction() + menu() + "A\r\n" + click("555-0123"));
  EXPECT_EQ(t.callback_caller(),
            greeting() + "******" + "   CORRECT!!   Validation in process.\r\n\r\n" +
                success_screen() + "\r\n" + kIndent + "Now returning to BBS...\r\n");
  EXPECT_EQ(t.modem->dialled(), std::vector<std::string>{"555-0123"});

  // The line drops at the click: DTR off for 270 ms, carrier gone with it, so no escape.
  const LineTranscript& tr = t.modem->transcript();
  // Each change is a time in microseconds and the new level, so entry 0 is the fall and entry 1
  // the rise that ends it.
  auto dtr = tr.changes(LineSignal::kDtr);
  ASSERT_GE(dtr.size(), 2u);
  EXPECT_FALSE(dtr[0].second);
  EXPECT_EQ(dtr[1].first - dtr[0].first, 270000);
  EXPECT_EQ(tr.to_modem().find("\x01\x01\x01"), std::string::npos);
  // The dial comes more than 10 whole seconds (201 ticks) after the click, within a pass or
  // two of the 50 ms loop.
  int64_t click_us = tr.sent_at_us("< CLICK >");
  int64_t dial_us = tr.sent_at_us("ATDT555-0123\r\n");
  ASSERT_GT(click_us, 0);
  ASSERT_GT(dial_us, 0);
  // A PC counts 1573040 timer ticks a day, about 54.9 ms each, so 201 ticks are 11040024 us.
  // Multiplying before dividing keeps the fraction of a tick; dividing first would give a bound 99
  // us too low.
  EXPECT_GE(dial_us - click_us, 201LL * 86400000000 / 1573040);
  EXPECT_LE(dial_us - click_us, 12000000);

  EXPECT_EQ(t.door_line(11), "10");
  int32_t adjust = std::stoi(t.door_line(16));
  int64_t elapsed = adjust + 30 * 60;  // granted 30 minutes against 60 daily
  EXPECT_GE(elapsed, 400);             // the visit began at 14:00:00, 400 s after the mark
  EXPECT_LE(elapsed, 400 + r.elapsed_ms / 1000 + 1);
  std::vector<std::string> got = crlf_lines(t.sim.dir.read("SFDOORS.DAT"));
  std::vector<std::string> want = crlf_lines(sample_door_file());
  got[10] = want[10];
  got[15] = want[15];
  EXPECT_EQ(got, want);  // nothing else changed
  EXPECT_EQ(t.sim.dir.read("RNUser.LST"), "415-555-0123, JOHN SMITH\r\n");
}

// The password is "secret", and the cases accept "Secret" and "SECRET", so letter case doesn't
// count. Every typed character comes back as one asterisk: "nope" gives four, "wrong" five.
TEST(Visit, AWrongPasswordGetsTwoMoreTries) {
  struct Case {
    std::vector<std::string> answers;
    std::string replies;
    bool verified;
  };
  const std::string first =
      "   INCORRECT!!  Please enter again.\r\n" + kIndent + "Enter your Password: ";
  const std::string second =
      "   Still INCORRECT!!  ONE more chance!!\r\n" + kIndent + "Enter your Password: ";
  const Case cases[] = {
      {{"nope", "Secret"}, "****" + first + "******", true},
      {{"nope", "wrong", "SECRET"}, "****" + first + "*****" + second + "******", true},
      {{"nope", "wrong", "again"},
       "****" + first + "*****" + second + "*****" +
           "   INCORRECT Again!!\r\n\r\nToo many errors.  Goodbye.\r\n",
       false},
  };
  for (const Case& c : cases) {
    Visit t;
    t.modem->on_dial(FarEnd::answers(typing_passwords(c.answers)));
    VisitResult r = t.run();
    SCOPED_TRACE(t.modem->transcript().dump());
    EXPECT_EQ(r.exit_code, 0);
    std::string received = t.callback_caller();
    // Only the beginning is compared, because what follows the last reply depends on whether the
    // caller was verified.
    EXPECT_EQ(received.substr(0, greeting().size() + c.replies.size()), greeting() + c.replies);
    // The constructor writes no RNUser.LST, so its mere existence shows that a verification was
    // recorded.
    EXPECT_EQ(t.sim.dir.exists("RNUser.LST"), c.verified);
    EXPECT_EQ(t.door_file_unchanged(), !c.verified);
    if (!c.verified) {
      // After the goodbye the line is dropped: DTR falls once more.
      EXPECT_EQ(t.modem->transcript().changes(LineSignal::kDtr).size(), 4u);
      // The search is case-sensitive, so the prompt's own "Password" does not match.
      EXPECT_EQ(received.find("PASSWORD"), std::string::npos);
    }
  }
}

// The empty script never types, so the question times out twice: once into the warning and a
// repeated prompt, then into an answer of "No" given for the caller.
TEST(Visit, NoAnswerAtTheFirstQuestion) {
  Visit t({}, CallerScript());
  VisitResult r = t.run();
  const std::string prompt = "\r\n" + kIndent + "Are you ready to proceed (Y/N) ? ";
  std::string received = t.first_caller();
  std::string tail = "\x07\x07\r\n\r\n" + kIndent +
                     "You have 60 seconds to respond, or I won't play any more...\r\n" + prompt +
                     "No\r\n\r\nProgram Terminated by Caller.  Returning to BBS...\r\n";
  EXPECT_EQ(received.substr(received.size() - tail.size()), tail);
  EXPECT_EQ(r.exit_code, 0);
  // About 61 + 61 seconds of waiting, the warning's bells and the 1500 ms ending.
  EXPECT_GE(r.elapsed_ms, 122000);
  // The two waits alone make 122 s; the other 5 s leave room for the bells, the ending and sending
  // the text.
  EXPECT_LE(r.elapsed_ms, 127000);
  EXPECT_TRUE(t.modem->dialled().empty());
  EXPECT_TRUE(t.door_file_unchanged());
}

// Choice A is echoed as "A" and a line end, but D gives the line end alone. Comparing everything
// received also shows that nothing else was said.
TEST(Visit, ChoiceDQuitsWithOnlyALineEnd) {
  Visit t({}, agreeable_choosing("D"));
  VisitResult r = t.run();
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(t.first_caller(), introduction() + menu() + "\r\n" + "\r\n" +
                                  "Program Terminated by Caller.  Returning to BBS...\r\n");
  EXPECT_TRUE(t.modem->dialled().empty());
}

// The caller agrees to proceed and then falls silent. Unlike the first question, the second
// timeout here prints no word for the caller before the ending.
TEST(Visit, NoChoiceAtTheMenuWarnsOnceThenQuits) {
  CallerScript caller;
  caller.wait_for("(Y/N) ? ").type("Y");
  Visit t({}, caller);
  VisitResult r = t.run();
  EXPECT_EQ(r.exit_code, 0);
  const std::string prompt = kIndent + "Enter A, B, C or D: ";
  EXPECT_EQ(t.first_caller(),
            introduction() + menu() + "\x07\x07\r\n\r\n" + kIndent +
                "You have 20 seconds to respond, or I won't play any more...\r\n" + prompt +
                "\r\nProgram Terminated by Caller.  Returning to BBS...\r\n");
  EXPECT_TRUE(t.modem->dialled().empty());
}

struct Screening {
  const char* name;
  std::string phone;
  std::string area_codes;
  std::string menu_choice;  // empty: no menu is shown
  bool allow_long_distance;
  int16_t limited_level;
  // What happens: the number dialled, or the ending's text seen by the caller.
  std::string dialled;
  // Looked for anywhere in what the first call received, so a fragment is enough.
  std::string caller_sees;
  std::string level_line;  // line 11 afterwards
};

TEST(Visit, LongDistanceRules) {
  const Screening cases[] = {
      {"long distance not allowed, limited access", "602-555-0123", "415\r\n", "", false, 15, "",
       kIndent + "However, your access level has been raised to 15 (LIMITED ACCESS),\r\n" +
           kIndent + "allowing 20 minutes slot 6\r\n" + kIndent + "slot 7\r\n",
       "15"},
      {"long distance not allowed, no limited access", "602-555-0123", "415\r\n", "", false, 0, "",
       "\r\nslot 18\r\n", "5"},
      {"area code allowed by ALL in lower case", "602-555-0123", "415\r\nall\r\n", "", true, 0,
       "1-602-555-0123", "TARVANCE will call you back at 1-602-555-0123", "10"},
      {"choice B, exchange listed", "415-555-0123", "415\r\n", "B", true, 0, "1-555-0123",
       "TARVANCE will call you back at 1-555-0123", "10"},
      {"choice C, exchange listed", "415-555-0123", "415\r\n", "C", true, 0, "1-415-555-0123",
       "TARVANCE will call you back at 1-415-555-0123", "10"},
      {"choice C, exchange not listed", "415-777-0123", "415\r\n", "C", true, 0, "",
       "\r\n" + kIndent + "slot 8\r\n" + kIndent + "slot 9\r\n" + kIndent + "slot 10\r\n", "5"},
      {"choice B without long distance, limited access", "415-555-0123", "415\r\n", "B", false, 15,
       "", "\x07\x07\r\n" + kIndent + "slot 19\r\n\r\n", "15"},
  };
  for (const Screening& c : cases) {
    SCOPED_TRACE(c.name);
    CallerScript caller = agreeable_choosing(c.menu_choice);
    Visit t({{31, c.phone}}, caller);
    // Replaces the list the constructor wrote, which works because the door has not run yet.
    t.sim.dir.write("RNAreaCd.LST", c.area_codes);
    // Set even for the cases that must not dial: an unwanted call would then be answered with the
    // right password and show up in the dialled numbers.
    t.modem->on_dial(FarEnd::answers(typing_passwords({"secret"})));
    Settings s;
    s.allow_long_distance = c.allow_long_distance;
    s.limited_level = c.limited_level;
    s.limited_minutes = 20;
    VisitResult r = t.run(s);
    EXPECT_EQ(r.exit_code, 0);
    std::string received = t.first_caller();
    EXPECT_NE(received.find(c.caller_sees), std::string::npos) << received;
    bool menu_shown = received.find("How should TARVANCE dial") != std::string::npos;
    EXPECT_EQ(menu_shown, !c.menu_choice.empty());
    // A list holding one empty string is not an empty list, so the cases without a call need their
    // own check.
    if (c.dialled.empty()) {
      EXPECT_TRUE(t.modem->dialled().empty());
    } else {
      EXPECT_EQ(t.modem->dialled(), std::vector<std::string>{c.dialled});
    }
    EXPECT_EQ(t.door_line(11), c.level_line);
  }
}

TEST(Visit, AVerifiedLongDistanceCallerIsHungUp) {
  Visit t({}, agreeable_choosing("B"));
  t.modem->on_dial(FarEnd::answers(typing_passwords({"secret"})));
  Settings s;
  s.allow_long_distance = true;
  VisitResult r = t.run(s);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(t.modem->dialled(), std::vector<std::string>{"1-555-0123"});
  std::string received = t.callback_caller();
  std::string ending = "\r\n" + kIndent + "slot 16\r\n" + kIndent + "slot 17\r\n";
  EXPECT_EQ(received.substr(received.size() - ending.size()), ending);
  // The goodbye is on the wire before DTR falls for the last time.
  const LineTranscript& tr = t.modem->transcript();
  auto dtr = tr.changes(LineSignal::kDtr);
  // Two falls and two rises: the drop before the callback and the final hang-up. Entry 2 is
  // therefore the last fall, and the assertion keeps the index below in range.
  ASSERT_EQ(dtr.size(), 4u);
  EXPECT_GE(dtr[2].first - tr.sent_at_us("slot 17"), 2000000);
  EXPECT_EQ(t.door_line(11), "10");
}

// A local callback normally ends with the return to the BBS; with the switch on, message 3 takes
// the place of that line and the door drops the call.
TEST(Visit, HangingUpAfterTheUpgradeWhenTheSwitchIsOn) {
  Visit t;
  t.modem->on_dial(FarEnd::answers(typing_passwords({"secret"})));
  Settings s;
  s.hang_up_after_upgrade = true;
  VisitResult r = t.run(s);
  EXPECT_EQ(r.exit_code, 0);
  std::string received = t.callback_caller();
  std::string ending = success_screen() + "\r\n" + kIndent + "slot 3\r\n";
  EXPECT_EQ(received.substr(received.size() - ending.size()), ending);
  const LineTranscript& tr = t.modem->transcript();
  auto dtr = tr.changes(LineSignal::kDtr);
  ASSERT_EQ(dtr.size(), 4u);  // the line drop before the callback, and this one
  EXPECT_GE(dtr[2].first - tr.sent_at_us("slot 3"), 2000000);
  EXPECT_EQ(t.door_line(11), "10");
}

TEST(Visit, BarredNumbers) {
  // Both lists bar 415-555-0123: the first by its leading digits, the second by stars that stand
  // for any area code.
  for (const char* list : {"900\r\n415-555\r\n", "; wildcard\r\n***-555-0123\r\n"}) {
    Visit t;
    t.sim.dir.write("RNBad.LST", list);
    VisitResult r = t.run();
    EXPECT_EQ(r.exit_code, 0);
    std::string intro_start = "\r\n" + kEsc + "[2J" + banner();
    EXPECT_EQ(t.first_caller(), intro_start + "\x07\x07" + "\r\n" + kIndent + "slot 2\r\n");
    EXPECT_TRUE(t.door_file_unchanged());
  }
}

TEST(Visit, ACallerAlreadyAtTheGrantedLevel) {
  Visit t({{11, "10"}}, agreeable_choosing(""));
  VisitResult r = t.run();
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(t.first_caller(), introduction() + "\x07\x07\r\n" + kIndent + "slot 13\r\n");
  EXPECT_TRUE(t.door_file_unchanged({{11, "10"}}));
}

// In dry-run mode nothing reaches the modem, so the sysop plays both parts at the local
// keyboard: the answers, a CONNECT typed by hand, and the password. A modem that ignores DTR
// keeps the caller on line, so the challenge finds carrier.
TEST(Visit, DryRunWritesNothingOnAFullUpgrade) {
  HayesModemOptions options;
  options.dtr_policy = DtrPolicy::kIgnore;
  Visit t({}, CallerScript(), options);
  t.sim.type_at(1000, "Y");
  t.sim.type_at(3000, "a");
  t.sim.type_at(5000, "Y");
  // Typed 20 s after the last answer, which leaves time for the pause of about 11 s between the
  // click and the dial.
  t.sim.type_at(25000, "connect\r");
  t.sim.type_at(30000, "secret\r");
  Settings s;
  s.dry_run = true;
  VisitResult r = t.run(s);
  EXPECT_EQ(r.exit_code, 0);
  // The screen is read back as UTF-8, so the dots here are written as characters and not as the
  // 0xFA bytes of success_screen().
  EXPECT_NE(t.sim.screen().find("NEW SECURITY LEVEL······:   10"), std::string::npos);
  EXPECT_NE(t.sim.screen().find("Now returning to BBS..."), std::string::npos);
  EXPECT_TRUE(t.door_file_unchanged());
  EXPECT_FALSE(t.sim.dir.exists("RNUser.LST"));
  // Only the bells and the password's asterisks go straight to the driver.
  std::string sent = t.modem->transcript().to_modem();
  EXPECT_EQ(sent.find("ATDT"), std::string::npos);
  EXPECT_EQ(sent.find("TARVANCE"), std::string::npos);
  // Six asterisks for the six letters of "secret"; this path rings no bell.
  EXPECT_EQ(sent, "******");
}

}  // namespace
}  // namespace tarvance
