#include "host/lending.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "host/clock.h"
#include "host/event_loop.h"
#include "host/serial_line.h"
#include "host/socket_stream.h"
#include "line_peers.h"
#include "sim/sim_line.h"
#include "temp_dir.h"

namespace tarvance {
namespace {

using testing::LendingPeer;

// A door borrowing the line from a front end of the test's own, on simulated time: the
// caller's stream is a socket pair whose far end the test reads, as the host relays it.
class BorrowLine : public ::testing::Test {
 protected:
  BorrowLine() {
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, caller), 0);
    relay = SocketStream::adopt(loop, caller[0]);
    relay->set_handlers([this](std::string_view b) { to_caller += b; }, nullptr);
  }
  ~BorrowLine() override {
    relay.reset();
    close(caller[1]);
  }
  std::unique_ptr<SerialLine> borrow(int session_fd) {
    return borrow_line(loop, path, session_fd, error, refusal);
  }

  SimClock clock;
  EventLoop loop{clock};
  testing::TempDir dir;
  const std::string path = dir.path() + "/frontend";
  SimLine modem{loop, HayesModemOptions{}};  // the line lent, which outlives the lending
  LendingPeer frontend{loop, path};
  int caller[2] = {-1, -1};
  std::unique_ptr<SocketStream> relay;  // the host's end of the caller's stream
  std::string to_caller;
  std::string error;
  LineRefusal refusal = LineRefusal::kOther;
};

TEST_F(BorrowLine, TheChallengeGoesToTheCallersStreamAndTheLineIsLentThen) {
  // The front end lends the line once its challenge comes through the caller's stream.
  const std::string framed = lending::challenge_string(frontend.challenge);
  relay->set_handlers(
      [&](std::string_view b) {
        to_caller += b;
        if (to_caller == framed) frontend.lend(modem);
      },
      nullptr);
  std::unique_ptr<SerialLine> line = borrow(caller[1]);
  ASSERT_TRUE(line) << error;
  EXPECT_EQ(refusal, LineRefusal::kNone);
  EXPECT_EQ(frontend.signature, "tarvance " TARVANCE_VERSION);
  EXPECT_EQ(to_caller, "\x1B_0123456789abcdef0123456789abcdef\x1B\\");
  EXPECT_TRUE(line->modem_lines_reported());
  EXPECT_TRUE(line->modem_lines().dcd);
  // The line is the modem's now, both ways.
  line->send_bytes({reinterpret_cast<const uint8_t*>("AT\r"), 3});
  ASSERT_TRUE(loop.wait_for([&] { return modem.modem().transcript().to_modem() == "AT\r"; },
                            loop.now_us() + 1000000));
  EXPECT_EQ(frontend.doors, 1);
}

// Each reason the front end gives, as the door tells it and the kind its dialogue acts on.
TEST_F(BorrowLine, ARefusalIsToldWithTheFrontEndsReasonAndItsKind) {
  const struct {
    std::string reason;
    LineRefusal kind;
    std::string told;
  } cases[] = {
      {"no call is up", LineRefusal::kNoCall, "the front end refused the line: no call is up"},
      {"challenge not seen", LineRefusal::kChallengeNotSeen,
       "the front end refused the line: challenge not seen"},
      {"another door has the line", LineRefusal::kOther,
       "the front end refused the line: another door has the line"},
      {"\x1B[2Jbad\r\n", LineRefusal::kOther, "the front end refused the line: ?[2Jbad??"},
  };
  frontend.answer = LendingPeer::Answer::kRefusal;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reason);
    frontend.refusal = c.reason;
    EXPECT_FALSE(borrow(caller[1]));
    EXPECT_EQ(error, c.told);
    EXPECT_EQ(refusal, c.kind);
  }
  EXPECT_EQ(to_caller, "");  // nothing reached the caller
  EXPECT_EQ(lending::refusal_kind("no call is up"), LineRefusal::kNoCall);
}

TEST_F(BorrowLine, AChallengeThatCannotReachTheCallerEndsTheTryAtOnce) {
  // No stream to the caller at all.
  int64_t asked_us = loop.now_us();
  EXPECT_FALSE(borrow(-1));
  EXPECT_EQ(error,
            "the front end asks for its challenge in the caller's stream, and "
            "TARVANCE_SESSION_SOCKET names none");
  EXPECT_EQ(refusal, LineRefusal::kChallengeNotSeen);
  EXPECT_LT(loop.now_us() - asked_us, 100000);  // not the front end's 5 s
  // A stream whose other end is gone.
  relay.reset();
  EXPECT_FALSE(borrow(caller[1]));
  EXPECT_EQ(error,
            "the front end's challenge cannot be written to the caller's stream (Broken pipe)");
  EXPECT_EQ(refusal, LineRefusal::kChallengeNotSeen);
  // A challenge that is not one is not written anywhere.
  frontend.challenge = "\x1B\\; rm -rf /";
  EXPECT_FALSE(borrow(caller[1]));
  EXPECT_EQ(error, "the front end's challenge is not one: \"?\\; rm -rf /\"");
  EXPECT_EQ(refusal, LineRefusal::kOther);
}

TEST_F(BorrowLine, AFrontEndThatClosesOrNeverAnswersIsNoLine) {
  frontend.answer = LendingPeer::Answer::kNothing;
  loop.add_timer(loop.now_us() + 2000000, [&] { frontend.close(); });
  EXPECT_FALSE(borrow(caller[1]));
  EXPECT_EQ(error, "the front end closed the connection without lending the line");
  EXPECT_EQ(refusal, LineRefusal::kNone);

  int64_t asked_us = loop.now_us();
  EXPECT_FALSE(borrow(caller[1]));
  EXPECT_EQ(error, "the front end did not lend the line within 15 s");
  EXPECT_EQ(loop.now_us() - asked_us, lending::kAnswerWaitMs * 1000);

  std::string missing = dir.path() + "/none";
  EXPECT_FALSE(borrow_line(loop, missing, caller[1], error, refusal));
  EXPECT_EQ(error, "cannot connect to " + missing + ": No such file or directory");
}

TEST(LendingLineName, IsAnRfc2217LineOverALocalSocket) {
  EXPECT_EQ(line_kind("rfc2217+unix:/run/tarvance/frontend"), LineKind::kRfc2217);
  EXPECT_EQ(line_socket_path("rfc2217+unix:/run/tarvance/frontend"), "/run/tarvance/frontend");
  EXPECT_EQ(line_socket_path("rfc2217://127.0.0.1:3001"), "");
  EXPECT_EQ(line_address("rfc2217+unix:/run/tarvance/frontend"), "");
  EXPECT_TRUE(lending::is_challenge("0123456789abcdef0123456789abcdef"));
  EXPECT_FALSE(lending::is_challenge("0123456789ABCDEF0123456789abcdef"));
  EXPECT_FALSE(lending::is_challenge("0123456789abcdef0123456789abcde"));
}

}  // namespace
}  // namespace tarvance
