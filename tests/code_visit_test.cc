// The code path in-process, on the simulated clock: a caller with no modem line, on the
// connection the host handed the door (a socket pair standing for Synchronet's relay), proves
// the number with a one-time code that the door hands to smstools3's spool; the test reads
// the code out of the spool file as the caller's phone would show it, and types it. Also the
// code's 5-minute limit, the hang-up both ways a host may show it, the limits' refusals and
// windows across visits, and a modem caller who keeps the described visit.

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "harness.h"
#include "host/socket_stream.h"
#include "line_peers.h"
#include "phone/code_limits.h"
#include "visit/endings.h"

namespace tarvance {
namespace {

using testing::agreeable_choosing;
using testing::crlf_lines;
using testing::logging_on;
using testing::numbered_messages;
using testing::run_visit;
using testing::sample_door_file;
using testing::SimPc;
using testing::SimPcOptions;
using testing::VisitResult;

constexpr const char* kCodePrompt = "Enter your code: ";

// The caller at the far end of the connection: each step waits for a text from the door,
// then types its reply (or hangs up, or falls silent).
class SessionCaller {
 public:
  struct Step {
    std::string wait_for;
    std::function<std::string()> reply;  // what to type; see kHangUp
  };
  static inline const std::string kHangUp = "\x01hang up";

  SessionCaller(EventLoop& loop, int fd) : stream_(SocketStream::adopt(loop, fd)) {
    stream_->set_handlers([this](std::string_view bytes) { heard(bytes); },
                          [this] { door_closed = true; });
  }
  SessionCaller& then(std::string wait_for, std::function<std::string()> reply) {
    steps_.push_back({std::move(wait_for), std::move(reply)});
    return *this;
  }
  SessionCaller& then(std::string wait_for, std::string reply) {
    return then(std::move(wait_for), [reply] { return reply; });
  }

  std::string received;
  bool door_closed = false;
  bool hung_up = false;

 private:
  void heard(std::string_view bytes) {
    received.append(bytes);
    while (next_ < steps_.size() && !hung_up) {
      const size_t at = received.find(steps_[next_].wait_for, from_);
      if (at == std::string::npos) return;
      from_ = at + steps_[next_].wait_for.size();
      const std::string reply = steps_[next_++].reply();
      if (reply == kHangUp) {
        hung_up = true;
        stream_->end(false);
        return;
      }
      stream_->write(reply);
    }
  }

  std::unique_ptr<SocketStream> stream_;
  std::vector<Step> steps_;
  size_t next_ = 0, from_ = 0;
};

// A visit of a caller on the connection, with the code path set up to write to a spool.
struct CodeVisit {
  explicit CodeVisit(const std::string& more_settings = "", const std::string& phone = "",
                     const std::string& com1 = "") {
    int pair[2];
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    door_end = pair[0];
    SimPcOptions options;
    options.session_socket = std::to_string(door_end);
    options.com_lines[0] = com1;
    sim = std::make_unique<SimPc>(options);
    caller = std::make_unique<SessionCaller>(sim->pc->loop, pair[1]);
    std::vector<std::pair<int, std::string>> changes;
    if (!phone.empty()) changes.push_back({31, phone});
    sim->dir.write("SFDOORS.DAT", sample_door_file(changes));
    sim->dir.write("MESSAGES.TXT", numbered_messages());
    sim->dir.write("RNAreaCd.LST", "415\r\n");
    sim->dir.write("RNExchng.LST", "555\r\n");
    std::filesystem::create_directories(spool());
    sim->dir.write("tarvance.conf", "SmsVia = spool\nSmsSpool = " + spool() + "\n" + more_settings);
  }
  ~CodeVisit() { close(door_end); }

  std::string spool() const { return sim->dir.path() + "/sms/outgoing"; }
  /// The code in the newest message in the spool, as the phone would show it.
  std::string code_sent() const {
    std::string newest;
    std::filesystem::file_time_type when{};
    for (const auto& f : std::filesystem::directory_iterator(spool())) {
      if (newest.empty() || f.last_write_time() >= when) {
        newest = f.path().string();
        when = f.last_write_time();
      }
    }
    std::ifstream in(newest);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t at = text.find("code is ");
    return at == std::string::npos ? "" : text.substr(at + 8, 6);
  }
  int spool_files() const {
    int n = 0;
    for (const auto& f : std::filesystem::directory_iterator(spool())) n += f.is_regular_file();
    return n;
  }
  /// The caller agrees, and types the code that reached the phone.
  SessionCaller& agreeing() {
    return caller->then("Are you ready to proceed (Y/N) ? ", "Y").then("Ready (Y/N) ? ", "Y");
  }
  SessionCaller& typing_the_code() {
    return agreeing().then(kCodePrompt, [this] { return code_sent() + "\r"; });
  }
  VisitResult run(Settings s = logging_on()) { return run_visit(*sim, s); }
  std::string log() const { return sim->dir.read("Tarvance.Log"); }
  std::string reports() const {
    std::string out;
    for (const std::string& r : sim->reports) out += r + "\n";
    return out;
  }
  std::string door_line(int n) const { return crlf_lines(sim->dir.read("SFDOORS.DAT")).at(n - 1); }
  std::string everything() const {
    return "caller saw:\n" + caller->received + "\nscreen:\n" + sim->screen() + "reports:\n" +
           reports() + "log:\n" + log();
  }

  int door_end = -1;
  std::unique_ptr<SimPc> sim;
  std::unique_ptr<SessionCaller> caller;
};

// The code's whole way: the explanation speaks of a code, the dial menu and the password are
// not shown, the code reaches the spool and nowhere else, and the right code gives what a
// verified callback gives: the level and time, the number on RNUser.LST and the log line.
TEST(CodeVisit, TheRightCodeVerifiesTheCaller) {
  CodeVisit t;
  t.typing_the_code();
  const VisitResult r = t.run();
  SCOPED_TRACE(t.everything());
  EXPECT_EQ(r.exit_code, 0);
  const std::string& seen = t.caller->received;
  EXPECT_NE(seen.find("send a one-time code to"), std::string::npos);
  EXPECT_EQ(seen.find("call you back"), std::string::npos);
  EXPECT_EQ(seen.find("auto-answer"), std::string::npos);
  EXPECT_EQ(seen.find("Enter A, B, C or D"), std::string::npos);
  EXPECT_EQ(seen.find("Password"), std::string::npos);
  EXPECT_NE(seen.find("TARVANCE will send your code by a text message to +1 415 555 0123."),
            std::string::npos);
  EXPECT_NE(seen.find("Your code is on its way; it may take a minute or two."), std::string::npos);
  EXPECT_NE(seen.find("CORRECT!!"), std::string::npos);
  EXPECT_NE(seen.find("Congratulations, you've been TARVANCED!!!"), std::string::npos);
  EXPECT_EQ(seen.find("ATH"), std::string::npos);  // no modem's commands to the caller
  EXPECT_EQ(seen.find("+++"), std::string::npos);
  EXPECT_EQ(t.door_line(11), "10");  // the level SL gives
  EXPECT_TRUE(t.sim->dir.read("RNUser.LST").ends_with("415-555-0123, JOHN SMITH\r\n"));
  EXPECT_NE(t.log().find("The code typed was right."), std::string::npos);
  EXPECT_NE(t.log().find("Code sent by sms to +14155550123: handed to smsd as"), std::string::npos);
  // The code itself: in the spool for the phone, and nowhere the sysop or another user reads.
  const std::string code = t.code_sent();
  ASSERT_EQ(code.size(), 6u);
  EXPECT_EQ(t.log().find(code), std::string::npos);
  EXPECT_EQ(t.reports().find(code), std::string::npos);
  EXPECT_EQ(t.sim->screen().find(code), std::string::npos);
  EXPECT_NE(seen.find("Enter your code: ******"), std::string::npos);
  EXPECT_EQ(seen.find(code), std::string::npos);  // typed, shown as stars
  const std::string counts = t.sim->dir.read("RNCodes.DAT");
  EXPECT_TRUE(counts.starts_with("S ")) << counts;
  EXPECT_NE(counts.find(" 14155550123 "), std::string::npos);
}

// Three wrong codes end the visit as three wrong passwords do; nothing is upgraded, and the
// wrong entries are kept for 24 hours.
TEST(CodeVisit, ThreeWrongCodesEndTheVisit) {
  CodeVisit t;
  auto wrong = [&t] {
    std::string c = t.code_sent();
    c[0] = c[0] == '9' ? '0' : static_cast<char>(c[0] + 1);
    return c + "\r";
  };
  t.agreeing().then(kCodePrompt, wrong).then(kCodePrompt, wrong).then(kCodePrompt, wrong);
  const VisitResult r = t.run();
  SCOPED_TRACE(t.everything());
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_NE(t.caller->received.find("INCORRECT Again!!\r\n\r\nToo many errors.  Goodbye."),
            std::string::npos);
  EXPECT_EQ(t.door_line(11), "5");
  EXPECT_FALSE(t.sim->dir.exists("RNUser.LST") &&
               t.sim->dir.read("RNUser.LST").find("415-555-0123") != std::string::npos);
  EXPECT_NE(t.log().find("A wrong code was typed (3 of 3 in 24 hours)."), std::string::npos);
  int wrong_lines = 0;
  const std::string counts = t.sim->dir.read("RNCodes.DAT");
  for (size_t at = 0; (at = counts.find("W ", at)) != std::string::npos; ++at) ++wrong_lines;
  EXPECT_EQ(wrong_lines, 3) << counts;
}

// A host that closes the connection when the caller drops: the door ends at once, as for a
// lost carrier. A host that keeps it open: the code's 5 minutes end the visit.
TEST(CodeVisit, ACallerWhoHangsUpWhileWaitingEndsTheVisit) {
  {
    CodeVisit t;
    t.agreeing().then(kCodePrompt, SessionCaller::kHangUp);
    const VisitResult r = t.run();
    SCOPED_TRACE(t.everything());
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_LT(r.elapsed_ms, 60 * 1000);
    EXPECT_NE(t.reports().find("carrier"), std::string::npos);
    EXPECT_EQ(t.door_line(11), "5");
  }
  {
    CodeVisit t;
    t.agreeing();  // and then silence: the host never says the caller is gone
    const VisitResult r = t.run();
    SCOPED_TRACE(t.everything());
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_NE(t.caller->received.find("The time to type your code has run out."),
              std::string::npos);
    EXPECT_GE(r.elapsed_ms, 5 * 60 * 1000);
    EXPECT_LT(r.elapsed_ms, 6 * 60 * 1000);
    EXPECT_EQ(t.door_line(11), "5");
  }
}

// Each limit refuses a new code with one line to the caller and one in the log, and sends
// nothing; the counts file holds the earlier sends and wrong entries of other visits.
TEST(CodeVisit, EachLimitRefusesANewCode) {
  struct Case {
    const char* name;
    std::string settings;
    std::function<std::string(int64_t now_s)> counts;
    std::string caller_line, log_line;
  } cases[] = {
      {"a code to the number 9 minutes ago", "",
       [](int64_t t) { return "S " + std::to_string(t - 9 * 60) + " 14155550123 99\n"; },
       "A code was sent to this number less than 10 minutes ago.",
       "the number had a code less than 10 minutes ago"},
      {"three codes to the number today", "",
       [](int64_t t) {
         std::string s;
         for (int h : {23, 12, 1}) s += "S " + std::to_string(t - h * 3600) + " 14155550123 99\n";
         return s;
       },
       "This number has had all the codes it may have today.",
       "the number has had its codes for 24 hours"},
      {"three codes to the user today", "",
       [](int64_t t) {
         std::string s;
         for (int h : {23, 12, 1}) s += "S " + std::to_string(t - h * 3600) + " 14155550999 27\n";
         return s;
       },
       "You have had all the codes you may have today.",
       "the user has had their codes for 24 hours"},
      {"the BBS's cap", "CodesPerDay = 2\n",
       [](int64_t t) {
         return "S " + std::to_string(t - 7200) + " 14155550777 7\nS " + std::to_string(t - 3600) +
                " 14155550888 8\n";
       },
       "The BBS has sent all the codes it may send today.", "CodesPerDay"},
      {"three wrong codes for the number in other visits", "",
       [](int64_t t) {
         std::string s;
         for (int h : {20, 10, 2}) s += "W " + std::to_string(t - h * 3600) + " 14155550123 42\n";
         return s;
       },
       "Too many wrong codes were typed today.", "three wrong codes were typed in 24 hours"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CodeVisit t(c.settings);
    t.sim->dir.write("RNCodes.DAT", c.counts(t.sim->clock.unix_time_s()));
    const std::string before = t.sim->dir.read("RNCodes.DAT");
    t.agreeing();
    const VisitResult r = t.run();
    SCOPED_TRACE(t.everything());
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_NE(t.caller->received.find(c.caller_line), std::string::npos);
    EXPECT_NE(t.log().find("No code sent: "), std::string::npos);
    EXPECT_NE(t.log().find(c.log_line), std::string::npos);
    EXPECT_EQ(t.spool_files(), 0);
    EXPECT_EQ(t.sim->dir.read("RNCodes.DAT"), before);  // a refusal counts nothing
    EXPECT_EQ(t.caller->received.find(kCodePrompt), std::string::npos);
  }
}

// The windows reach across visits on the wall clock: a code 10 minutes after the last is sent,
// and the wrong entries of earlier visits count toward the third: one more wrong code, in a
// visit whose caller had two wrong ones 23 hours ago, ends it at once.
TEST(CodeVisit, TheWindowsReachAcrossVisits) {
  {
    CodeVisit t;
    const int64_t now = t.sim->clock.unix_time_s();
    t.sim->dir.write("RNCodes.DAT", "S " + std::to_string(now - 10 * 60) + " 14155550123 1\n");
    t.typing_the_code();
    EXPECT_EQ(t.run().exit_code, 0);
    SCOPED_TRACE(t.everything());
    EXPECT_EQ(t.door_line(11), "10");
  }
  {
    CodeVisit t;
    const int64_t now = t.sim->clock.unix_time_s();
    t.sim->dir.write("RNCodes.DAT", "W " + std::to_string(now - 23 * 3600) + " 14155550123 1\n" +
                                        "W " + std::to_string(now - 22 * 3600) +
                                        " 14155550123 1\n" + "S " +
                                        std::to_string(now - 25 * 3600) + " 14155550123 1\n");
    // Whatever the code is, one digit off it is wrong.
    t.agreeing().then(kCodePrompt, [&t] {
      std::string c = t.code_sent();
      c[5] = c[5] == '0' ? '1' : '0';
      return c + "\r";
    });
    EXPECT_EQ(t.run().exit_code, 0);
    SCOPED_TRACE(t.everything());
    EXPECT_NE(t.caller->received.find("Too many errors.  Goodbye."), std::string::npos);
    EXPECT_NE(t.log().find("A wrong code was typed (3 of 3 in 24 hours)."), std::string::npos);
    // The event older than 24 hours went when the file was written.
    EXPECT_EQ(t.sim->dir.read("RNCodes.DAT").find(std::to_string(now - 25 * 3600)),
              std::string::npos);
  }
}

// A long-distance number the area-code list does not allow gets limited access, as a modem
// caller does, and no code.
TEST(CodeVisit, ALongDistanceNumberGetsLimitedAccessAndNoCode) {
  CodeVisit t("MA = 15\nMT = 20\n", "602-555-0123");
  t.agreeing();
  const VisitResult r = t.run();
  SCOPED_TRACE(t.everything());
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(t.door_line(11), "15");
  EXPECT_EQ(t.spool_files(), 0);
}

// With the code path set up, a caller on a modem line keeps the described visit: the dial
// menu, the callback and the password.
TEST(CodeVisit, AModemCallerKeepsTheCallback) {
  SimPc sim;
  sim.dir.write("SFDOORS.DAT", sample_door_file());
  sim.dir.write("MESSAGES.TXT", numbered_messages());
  sim.dir.write("RNAreaCd.LST", "415\r\n");
  sim.dir.write("RNExchng.LST", "555\r\n");
  std::filesystem::create_directories(sim.dir.path() + "/sms/outgoing");
  sim.dir.write("tarvance.conf",
                "SmsVia = spool\nSmsSpool = " + sim.dir.path() + "/sms/outgoing\n");
  HayesModemOptions options;
  options.caller = agreeable_choosing("A");
  HayesModem& modem = sim.attach_modem(std::move(options));
  modem.on_dial(FarEnd::answers(testing::gives_password()));
  const VisitResult r = run_visit(sim, Settings{});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_NE(modem.calls().at(0).received.find("Enter A, B, C or D: "), std::string::npos);
  EXPECT_EQ(modem.calls().at(0).received.find("one-time code"), std::string::npos);
  EXPECT_EQ(modem.dialled().size(), 1u);
  EXPECT_NE(modem.calls().at(1).received.find("Congratulations"), std::string::npos);
  EXPECT_FALSE(sim.dir.exists("RNCodes.DAT"));
}

// Behind a lending front end: a telnet caller's door is refused the line with "no call is up"
// or "challenge not seen" and takes the code path; any other refusal keeps the door's ending
// for a port without a modem.
TEST(CodeVisit, AFrontEndsRefusalDecidesTheCodePath) {
  struct Case {
    std::string refusal;
    bool code_path;
  } cases[] = {
      {"no call is up", true}, {"challenge not seen", true}, {"the line is out of order", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.refusal);
    testing::TempDir run;
    const std::string path = run.path() + "/frontend";
    CodeVisit t("", "", "rfc2217+unix:" + path);
    testing::LendingPeer frontend(t.sim->pc->loop, path);
    frontend.answer = testing::LendingPeer::Answer::kRefusal;
    frontend.refusal = c.refusal;
    t.typing_the_code();
    const VisitResult r = t.run();
    SCOPED_TRACE(t.everything());
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_TRUE(frontend.asked());
    EXPECT_EQ(t.door_line(11), c.code_path ? "10" : "5");
    EXPECT_EQ(t.spool_files(), c.code_path ? 1 : 0);
    EXPECT_EQ(t.reports().find("the caller is on the BBS's connection (") != std::string::npos,
              c.code_path);
  }
}

}  // namespace
}  // namespace tarvance
