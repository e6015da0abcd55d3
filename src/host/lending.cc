// Implementation details: the door's side is an RFC 2217 line over the local socket whose
// server SIGNATUREs are heard while it waits; the wait ends at the front end's last word: its
// first report of the modem's lines (lent), a refusal, a closed connection, or kAnswerWaitMs.
// The challenge goes to the caller's stream in one non-blocking send: it is a few dozen bytes,
// and a stream that cannot take them now is one the front end would not see them in soon.
// What the front end says is printed only as printable ASCII.

#include "host/lending.h"

#include <sys/socket.h>

#include <cerrno>
#include <cstring>

#include "host/event_loop.h"
#include "host/rfc2217_line.h"
#include "host/socket_stream.h"

namespace tarvance {

namespace lending {

bool is_challenge(std::string_view text) {
  if (text.size() != kChallengeDigits) return false;
  for (char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

std::string challenge_string(std::string_view challenge) {
  return std::string("\x1B_").append(challenge).append("\x1B\\");
}

LineRefusal refusal_kind(std::string_view reason) {
  if (reason == kNoCallIsUp) return LineRefusal::kNoCall;
  if (reason == kChallengeNotSeen) return LineRefusal::kChallengeNotSeen;
  return LineRefusal::kOther;
}

}  // namespace lending

namespace {

std::string printable(std::string_view text) {
  std::string out;
  for (char c : text.substr(0, 80)) out += c >= ' ' && c <= '~' ? c : '?';
  return out;
}

}  // namespace

std::unique_ptr<SerialLine> borrow_line(EventLoop& loop, const std::string& path, int session_fd,
                                        std::string& error, LineRefusal& refusal) {
  refusal = LineRefusal::kNone;
  std::unique_ptr<SocketStream> stream = SocketStream::connect_local(loop, path, error);
  if (!stream) return nullptr;
  std::unique_ptr<Rfc2217Line> line = Rfc2217Line::over(
      std::move(stream), "the front end at " + path, "tarvance " TARVANCE_VERSION);
  bool ended = false;  // the front end refused, or its challenge could not be met
  line->set_on_server_signature([&](std::string_view text) {
    if (ended) return;
    if (text.starts_with(lending::kRefused)) {
      std::string reason = printable(text.substr(lending::kRefused.size()));
      error = "the front end refused the line: " + (reason.empty() ? "(no reason)" : reason);
      refusal = lending::refusal_kind(reason);
      ended = true;
      return;
    }
    if (!text.starts_with(lending::kChallenge)) return;  // its name, say
    std::string_view challenge = text.substr(lending::kChallenge.size());
    ended = true;
    refusal = LineRefusal::kChallengeNotSeen;
    if (!lending::is_challenge(challenge)) {
      error = "the front end's challenge is not one: \"" + printable(challenge) + "\"";
      refusal = LineRefusal::kOther;
    } else if (session_fd < 0) {
      error =
          "the front end asks for its challenge in the caller's stream, and "
          "TARVANCE_SESSION_SOCKET names none";
    } else {
      const std::string framed = lending::challenge_string(challenge);
      const ssize_t n = send(session_fd, framed.data(), framed.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n == static_cast<ssize_t>(framed.size())) {
        ended = false;
        refusal = LineRefusal::kNone;
      } else {
        error = "the front end's challenge cannot be written to the caller's stream (" +
                std::string(n < 0 ? std::strerror(errno) : "only in part") + ")";
      }
    }
  });
  const bool answered =
      loop.wait_for([&] { return ended || !line->connected() || line->modem_lines_reported(); },
                    loop.now_us() + lending::kAnswerWaitMs * 1000);
  line->set_on_server_signature(nullptr);
  if (ended) return nullptr;
  if (!answered) {
    error = "the front end did not lend the line within " +
            std::to_string(lending::kAnswerWaitMs / 1000) + " s";
    return nullptr;
  }
  if (!line->connected()) {
    error = "the front end closed the connection without lending the line";
    return nullptr;
  }
  return line;
}

}  // namespace tarvance
