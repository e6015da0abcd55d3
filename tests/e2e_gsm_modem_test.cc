// The modem simulator as a GSM modem (tarvance-modemsim --gsm) over RFC 2217 and ip232, as the
// door's direct way reaches one: the host's own line client sends the AT commands of a text,
// the text reaches the simulated phone (the --phone file), and the modem stays on between two
// programs that use it one after the other, its message reference counting on.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "host/child_process.h"
#include "host/clock.h"
#include "host/event_loop.h"
#include "host/serial_line.h"
#include "temp_dir.h"

namespace tarvance {
namespace {

constexpr int64_t kS = 1000000;

// A program on the modem's serial line: what it sends, and what it has read.
class Program {
 public:
  Program(EventLoop& loop, const std::string& url) : loop_(loop) {
    std::string error;
    line_ = open_serial_line(loop, url, error);
    EXPECT_TRUE(line_) << error;
    if (line_) line_->set_listener([this] { drain(); });
  }
  bool open() const { return line_ != nullptr; }
  bool gone() const { return line_->gone(); }
  void send(const std::string& bytes) {
    got_.clear();
    for (char c : bytes) line_->send(static_cast<uint8_t>(c));
  }
  // Waits (up to 30 s) until what came back since the last send holds `answer`; gives all
  // that came back.
  std::string wait_for(const std::string& answer) {
    loop_.wait_for([&] { return got_.find(answer) != std::string::npos; },
                   loop_.now_us() + 30 * kS);
    return got_;
  }
  std::string ask(const std::string& bytes, const std::string& answer) {
    send(bytes);
    return wait_for(answer);
  }

 private:
  void drain() {
    uint8_t b;
    while (line_->receive(b)) got_ += static_cast<char>(b);
  }

  EventLoop& loop_;
  std::unique_ptr<SerialLine> line_;
  std::string got_;
};

// The simulator as a GSM modem, served the way the test's parameter names.
class GsmOverTheNetwork : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    std::vector<std::string> argv = {TARVANCE_MODEMSIM, "--gsm", "--time-limit", "120"};
    for (const char* file : {"phone", "transcript", "events"}) {
      argv.push_back(std::string("--") + file);
      argv.push_back(dir.path() + "/" + file + ".txt");
    }
    if (std::string(GetParam()) == "ip232") argv.push_back("--ip232");
    std::string error;
    sim = ChildProcess::spawn(loop, {argv, {}, dir.path(), dir.path() + "/modemsim.err", true},
                              error);
    ASSERT_TRUE(sim) << error;
    ASSERT_TRUE(sim->wait_for_output("\n", loop.now_us() + 30 * kS)) << dir.read("modemsim.err");
    url = sim->output().substr(0, sim->output().find('\n'));
    ASSERT_TRUE(url.starts_with(std::string(GetParam()) + "://127.0.0.1:")) << url;
  }
  // How many times the simulator has said `text` so far.
  int said(const std::string& text) const {
    int n = 0;
    for (size_t at = 0; (at = sim->output().find(text, at)) != std::string::npos; ++at) ++n;
    return n;
  }

  testing::TempDir dir;
  RealClock clock;
  EventLoop loop{clock};
  std::unique_ptr<ChildProcess> sim;
  std::string url;
};

TEST_P(GsmOverTheNetwork, TextsReachThePhoneFromOneProgramAfterAnother) {
  for (int visit = 0; visit < 2; ++visit) {
    SCOPED_TRACE(visit);
    Program p(loop, url);
    ASSERT_TRUE(p.open());
    // The modem powers on with echo, and keeps what the first program set.
    EXPECT_EQ(p.ask("ATE0\r", "OK\r\n"), visit == 0 ? "ATE0\r\r\nOK\r\n" : "\r\nOK\r\n");
    EXPECT_EQ(p.ask("AT+CPIN?;+CREG?\r", "OK\r\n"),
              "\r\n+CPIN: READY\r\n\r\n+CREG: 0,1\r\n\r\nOK\r\n");
    EXPECT_EQ(p.ask("AT+CMGF=1\r", "OK\r\n"), "\r\nOK\r\n");
    EXPECT_EQ(p.ask("AT+CMGS=\"+14155550123\"\r", "> "), "\r\n> ");
    std::string result = p.ask("Your code is 48159" + std::to_string(visit) + "\x1A", "OK\r\n");
    EXPECT_EQ(result, "\r\n+CMGS: " + std::to_string(visit) + "\r\n\r\nOK\r\n");
    ASSERT_TRUE(
        sim->wait_for_output("the phone received a text from +14155550123: Your code "
                             "is 48159" +
                                 std::to_string(visit),
                             loop.now_us() + 10 * kS))
        << sim->output();
    // The program closes the port; the simulator says so before the next one connects.
  }
  std::string phone = dir.read("phone.txt");
  EXPECT_NE(phone.find(" +14155550123 Your code is 481590\n"), std::string::npos) << phone;
  EXPECT_NE(phone.find(" +14155550123 Your code is 481591\n"), std::string::npos) << phone;
  sim->terminate();
  ASSERT_TRUE(sim->wait(loop.now_us() + 30 * kS));
  EXPECT_NE(sim->output().find("# the phone received 2 texts; the modem took 2 AT+CMGS\n"),
            std::string::npos)
      << sim->output();
  EXPECT_EQ(said("# a program connected to the GSM modem\n"), 2) << sim->output();
  EXPECT_GE(said("# the program disconnected; the modem waits for the next\n"), 1);
  // The events stamp each text's arrival on the monotonic clock, for measuring.
  std::string events = dir.read("events.txt");
  int texts = 0;
  for (size_t at = 0; (at = events.find(" text\n", at)) != std::string::npos; ++at) ++texts;
  EXPECT_EQ(texts, 2) << events;
}

// The next program can connect before the simulator has seen the one before close the port
// (or while it is still on): it waits, what it sends held, and has the modem once the other
// has gone. One that comes while a program waits is turned away.
TEST_P(GsmOverTheNetwork, AProgramThatComesWhileAnotherIsOnWaitsForIt) {
  auto first = std::make_unique<Program>(loop, url);
  ASSERT_TRUE(first->open());
  EXPECT_EQ(first->ask("ATE0\r", "OK\r\n"), "ATE0\r\r\nOK\r\n");
  Program second(loop, url);
  ASSERT_TRUE(second.open());
  second.send("AT+CMGF=1\r");
  ASSERT_TRUE(sim->wait_for_output("# a program connected while another is on; it waits\n",
                                   loop.now_us() + 10 * kS))
      << sim->output();
  Program third(loop, url);
  ASSERT_TRUE(third.open());
  EXPECT_TRUE(loop.wait_for([&] { return third.gone(); }, loop.now_us() + 10 * kS));
  // The first keeps the modem to itself; what the second sent has not reached it.
  EXPECT_EQ(first->ask("AT+CMGF?\r", "OK\r\n"), "\r\n+CMGF: 0\r\n\r\nOK\r\n");
  first.reset();                                       // closes the port
  EXPECT_EQ(second.wait_for("OK\r\n"), "\r\nOK\r\n");  // echo off, as the first left it
  EXPECT_EQ(second.ask("AT+CMGS=\"+14155550123\"\r", "> "), "\r\n> ");
  EXPECT_EQ(second.ask("Your code is 481592\x1A", "OK\r\n"), "\r\n+CMGS: 0\r\n\r\nOK\r\n");
  EXPECT_TRUE(sim->wait_for_output(
      "the phone received a text from +14155550123: Your code is 481592", loop.now_us() + 10 * kS))
      << sim->output();
  EXPECT_EQ(said("# a program connected to the GSM modem\n"), 2) << sim->output();
  EXPECT_EQ(said("# a program connected while another waits; it is turned away\n"), 1)
      << sim->output();
}

INSTANTIATE_TEST_SUITE_P(Lines, GsmOverTheNetwork, ::testing::Values("rfc2217", "ip232"));

// Options that belong to the other kind of modem, a GSM scenario mixed with a Hayes one, and a
// phone file that is a symbolic link are refused before anything is served.
TEST(GsmModemsim, RefusesWhatDoesNotFit) {
  testing::TempDir dir;
  dir.write("hayes.scenario", "dial * busy\n");
  dir.write("mixed.scenario", "gsm\ncaller\n");
  dir.write("target", "keep\n");
  std::filesystem::create_symlink(dir.path() + "/target", dir.path() + "/link");
  struct Case {
    std::vector<std::string> args;
    std::string error;
  };
  const Case cases[] = {
      {{"--phone", dir.path() + "/phone.txt"}, "--phone is for a GSM modem"},
      {{"--gsm", "--caller-port", "0"}, "--caller-port is for a Hayes modem's caller"},
      {{"--gsm", "--scenario", dir.path() + "/hayes.scenario"},
       "--gsm with a scenario for a Hayes"},
      {{"--scenario", dir.path() + "/mixed.scenario"}, "2: a scenario is for a GSM modem"},
      {{"--gsm", "--phone", dir.path() + "/link"}, "cannot write " + dir.path() + "/link"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    RealClock clock;
    EventLoop loop{clock};
    std::vector<std::string> argv = {TARVANCE_MODEMSIM};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    std::string error;
    auto sim = ChildProcess::spawn(loop, {argv, {}, dir.path(), dir.path() + "/err", true}, error);
    ASSERT_TRUE(sim) << error;
    ASSERT_TRUE(sim->wait(loop.now_us() + 30 * kS));
    EXPECT_EQ(*sim->exit_code(), 1);
    EXPECT_NE(dir.read("err").find(c.error), std::string::npos) << dir.read("err");
    EXPECT_EQ(sim->output(), "");
  }
  EXPECT_EQ(dir.read("target"), "keep\n");
}

}  // namespace
}  // namespace tarvance
