// The front end's lending point, fed by a door of any bytes. The input's first byte picks the
// door's user (the BBS's, or another's) and how its bytes are cut into reads; up to the first
// 0xFE 0xFE pair is what the door sends to the lending socket, the rest what a lent door sends
// the modem, through the dial watch (numbers allowed: 5550123 and 1415*; the input's second
// byte says, bit by bit, when the carrier is up). Checked, on the simulated clock: another
// user's connection is closed with nothing said and nothing kept, and logged once; a door of
// the BBS's user gets one last word at most (with no call up, the refusal "no call is up" once
// it names itself, else "challenge not seen" after 5 s), besides the front end's name when it
// asks for it, and is let go; the modem gets the door's
// bytes in their order and nothing else, never a dial the patterns do not allow, and nothing
// after a refused one.

#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "fuzz_target.h"
#include "host/clock.h"
#include "host/event_loop.h"
#include "host/lending.h"
#include "host/socket_stream.h"
#include "host/telnet.h"
#include "tools/frontend/dial_watch.h"
#include "tools/frontend/lender.h"
#include "tools/frontend/modem_end_testing.h"

namespace tarvance::fuzzing {
namespace {

using frontend::Borrower;
using frontend::DialWatch;
using frontend::Lender;
using frontend::ModemEnd;
using frontend::Severity;

// The SIGNATUREs the front end sent back, read from its stream independently of the client.
std::vector<std::string> signatures(std::string_view stream) {
  std::vector<std::string> out;
  const std::string start = "\xFF\xFA\x2C\x64";  // IAC SB COM-PORT SIGNATURE(100)
  for (size_t at = stream.find(start); at != std::string::npos; at = stream.find(start, at + 1)) {
    size_t end = stream.find("\xFF\xF0", at);
    if (end != std::string::npos) out.emplace_back(stream.substr(at + 4, end - at - 4));
  }
  return out;
}

void lending_phase(std::string_view door_bytes, bool stranger, size_t chunk) {
  SimClock clock;
  EventLoop loop(clock);
  int lines = 0;
  Lender lender(
      loop, 1000, false, [&](Severity, std::string_view) { ++lines; },
      [](std::string&) { return std::string(32, 'a'); });
  int fds[2];
  FUZZ_CHECK(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, fds) == 0);
  const int door = fds[1];
  lender.accept(SocketStream::adopt(loop, fds[0]), Borrower{stranger ? 65534u : 1000u, 77});
  FUZZ_CHECK(lender.waiting() == (stranger ? 0u : 1u));
  std::string answers;
  auto settle = [&] {
    for (int i = 0; i < 8; ++i) loop.run_once(loop.now_us() + 1000);
    char buf[4096];
    ssize_t n;
    while ((n = recv(door, buf, sizeof buf, MSG_DONTWAIT)) > 0) answers.append(buf, n);
  };
  for (size_t at = 0; at < door_bytes.size(); at += chunk) {
    std::string_view piece = door_bytes.substr(at, chunk);
    if (send(door, piece.data(), piece.size(), MSG_NOSIGNAL) < 0) break;  // closed on it
    settle();
  }
  loop.run_until(loop.now_us() + (lending::kChallengeWaitMs + 1000) * 1000);
  settle();
  FUZZ_CHECK(lender.waiting() == 0);
  char probe;
  FUZZ_CHECK(recv(door, &probe, 1, MSG_DONTWAIT) <= 0);  // closed: nothing more, ever
  if (stranger) {
    FUZZ_CHECK(answers.empty());
    FUZZ_CHECK(lines == 1);
  } else {
    // Its name, as often as the door asks for it (an empty SIGNATURE), and one last word.
    int last_words = 0;
    for (const std::string& said : signatures(answers)) {
      if (said == "tarvance-frontend") continue;
      ++last_words;
      FUZZ_CHECK(said == std::string(lending::kRefused) + "no call is up" ||
                 said == std::string(lending::kRefused) + "challenge not seen");
    }
    FUZZ_CHECK(last_words <= 1);
    FUZZ_CHECK(lines == 1);
  }
  close(door);
}

void dial_phase(std::string_view bytes, uint8_t carrier_bits) {
  ModemEnd modem;
  const std::vector<std::string> allow = {"5550123", "1415*"};
  bool refused = false;
  DialWatch watch(modem, DialWatch::Rules{allow, 3, 1},
                  [&](const std::string& number, const std::string& refusal) {
                    FUZZ_CHECK(!refused);  // nothing after a refusal is read
                    if (refusal.empty()) {
                      FUZZ_CHECK(DialWatch::allowed(number, allow));
                    } else {
                      refused = true;
                    }
                  });
  for (size_t i = 0; i < bytes.size(); ++i) {
    modem.carrier = (carrier_bits >> (i / 16 % 8)) & 1;
    const size_t before = modem.got.size();
    watch.send(static_cast<uint8_t>(bytes[i]));
    if (refused) FUZZ_CHECK(modem.got.size() == before);
    // In order and nothing added: what reached the modem begins what the door sent.
    FUZZ_CHECK(modem.got.size() <= i + 1);
    FUZZ_CHECK(bytes.substr(0, modem.got.size()) == modem.got);
  }
  FUZZ_CHECK(watch.refused() == refused);
}

void frontend_lending_one(const uint8_t* data, size_t size) {
  if (size < 2) return;
  const bool stranger = data[0] & 0x80;
  const size_t chunk = (data[0] & 0x1F) + 1;
  std::string_view rest(reinterpret_cast<const char*>(data + 2), size - 2);
  size_t split = rest.find("\xFE\xFE");
  lending_phase(rest.substr(0, split), stranger, chunk);
  if (split != std::string_view::npos) dial_phase(rest.substr(split + 2), data[1]);
}

}  // namespace
}  // namespace tarvance::fuzzing

TARVANCE_FUZZ_TARGET(frontend_lending, tarvance::fuzzing::frontend_lending_one)
