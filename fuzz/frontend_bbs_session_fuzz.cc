// What a BBS sends the front end's Telnet session for a caller, any bytes, cut into reads of 1
// to 16 (the input's first byte), through the session and the challenge filter as the front end
// runs them, with one challenge of the front end's own waiting. Checked: the caller gets the
// session's data bytes exactly, less every whole framed copy of that challenge, in order, once
// the filter's held bytes are given up; the challenge is taken as often as it is framed there;
// and the session's answers stay in proportion to what it was sent (no negotiation loop).

#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "fuzz_target.h"
#include "host/clock.h"
#include "host/event_loop.h"
#include "host/lending.h"
#include "host/socket_stream.h"
#include "tools/frontend/bbs_session.h"
#include "tools/frontend/challenge_filter.h"

namespace tarvance::fuzzing {
namespace {

using frontend::BbsSession;
using frontend::ChallengeFilter;

const std::string kChallenge = "0123456789abcdef0123456789abcdef";

void frontend_bbs_session_one(const uint8_t* data, size_t size) {
  if (size == 0) return;
  const size_t chunk = (data[0] & 0x0F) + 1;
  std::string_view stream(reinterpret_cast<const char*>(data + 1), size - 1);
  SimClock clock;
  EventLoop loop(clock);
  int fds[2];
  FUZZ_CHECK(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, fds) == 0);
  const int bbs = fds[1];
  BbsSession session(SocketStream::adopt(loop, fds[0]),
                     BbsSession::Caller{2400, "4155550123", "JOHN SMITH"});
  ChallengeFilter filter;
  std::string data_bytes, to_caller;
  size_t taken = 0;
  session.set_handlers(
      [&](std::string_view bytes) {
        data_bytes += bytes;
        filter.filter(
            bytes, [&](std::string_view b) { to_caller += b; },
            [&](std::string_view c) {
              if (c != kChallenge) return false;
              ++taken;
              return true;
            });
      },
      nullptr);
  std::string answers;
  auto settle = [&] {
    for (int i = 0; i < 8; ++i) loop.run_once(loop.now_us() + 1000);
    char buf[4096];
    ssize_t n;
    while ((n = recv(bbs, buf, sizeof buf, MSG_DONTWAIT)) > 0) answers.append(buf, n);
  };
  settle();
  const size_t opening = answers.size();
  for (size_t at = 0; at < stream.size(); at += chunk) {
    std::string_view piece = stream.substr(at, chunk);
    FUZZ_CHECK(send(bbs, piece.data(), piece.size(), MSG_NOSIGNAL) ==
               static_cast<ssize_t>(piece.size()));
    settle();
  }
  to_caller += filter.release();

  // Every whole framed challenge, left to right (two cannot overlap: the frame's inner ESC is
  // followed by a backslash, not an underscore).
  const std::string framed = lending::challenge_string(kChallenge);
  std::string expected = data_bytes;
  size_t framed_count = 0;
  for (size_t at = expected.find(framed); at != std::string::npos; at = expected.find(framed, at)) {
    expected.erase(at, framed.size());
    ++framed_count;
  }
  FUZZ_CHECK(to_caller == expected);
  FUZZ_CHECK(taken == framed_count);
  FUZZ_CHECK(answers.size() <= opening + 64 + stream.size() * 3);
  close(bbs);
}

}  // namespace
}  // namespace tarvance::fuzzing

TARVANCE_FUZZ_TARGET(frontend_bbs_session, tarvance::fuzzing::frontend_bbs_session_one)
