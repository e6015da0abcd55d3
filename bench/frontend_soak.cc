// A soak of the front end's own code for the bench: 300 calls in a row, each answered,
// relayed, its door lent the line by its challenge and given it back, and hung up when the BBS
// ends the session; then 1,000 connections in a row to a real lending socket, every other one
// from another user (as the lender is told), the BBS user's refused for want of a call. It runs
// on the simulated clock, so the calls take no real time, and prints one line:
//
//   calls=300 connections=1000 fds=WARM,END heap=WARM,END log_lines=N
//
// with the open descriptors and the heap in use (mallinfo2) after the first ten calls and at
// the end: flat when nothing leaks. The modem is a small one of the soak's own that keeps no
// record of its calls, so that what grows is the front end's.

#include <dirent.h>
#include <malloc.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "host/clock.h"
#include "host/event_loop.h"
#include "host/lending.h"
#include "host/rfc2217_line.h"
#include "host/socket_listener.h"
#include "tools/frontend/bbs_peer_testing.h"
#include "tools/frontend/frontend.h"
#include "tools/frontend/lender.h"

namespace {

using namespace tarvance;
using namespace tarvance::frontend;

constexpr int64_t kS = 1000000;

int open_descriptors() {
  int n = 0;
  if (DIR* d = opendir("/proc/self/fd")) {
    while (readdir(d) != nullptr) ++n;
    closedir(d);
  }
  return n - 3;  // ".", ".." and the directory's own
}

size_t heap_in_use() { return mallinfo2().uordblks; }

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "frontend_soak: %s\n", what);
  std::exit(1);
}

// A Hayes modem as far as the front end uses one: OK to every command, RING when told, CONNECT
// to ATA with the carrier up, and on hook when DTR drops. It keeps nothing of what it is sent.
class SoakModem : public SerialLine {
 public:
  explicit SoakModem(EventLoop& loop) : loop_(loop) {}
  ~SoakModem() override {
    if (timer_ != 0) loop_.cancel_timer(timer_);
  }
  void ring() { say("\r\nRING\r\n"); }
  bool receive(uint8_t& byte) override {
    if (out_.empty()) return false;
    byte = static_cast<uint8_t>(out_.front());
    out_.erase(0, 1);
    return true;
  }
  void send(uint8_t byte) override {
    if (carrier_) return;  // the caller's: it goes nowhere
    command_ += static_cast<char>(byte);
    if (byte != '\r') return;
    if (command_ == "ATA\r") {
      carrier_ = true;
      say("\r\nCONNECT 2400\r\n");
    } else {
      say("\r\nOK\r\n");
    }
    command_.clear();
  }
  void set_dtr(bool on) override {
    if (!on && carrier_) {
      carrier_ = false;
      say("");
    }
  }
  void set_rts(bool) override {}
  void set_speed(uint32_t) override {}
  void set_format(const LineFormat&) override {}
  ModemLines modem_lines() const override { return ModemLines{carrier_, true, true, false}; }

 private:
  void say(std::string_view text) {
    out_ += text;
    if (timer_ == 0) {
      timer_ = loop_.add_timer(loop_.now_us() + 1000, [this] {
        timer_ = 0;
        notify();
      });
    }
  }
  EventLoop& loop_;
  std::string out_, command_;
  bool carrier_ = false;
  uint64_t timer_ = 0;
};

bool agrees(uint8_t o) {
  return o == telnet::kBinary || o == telnet::kSga || o == telnet::kEcho ||
         o == telnet::kSendLocation;
}

}  // namespace

int main(int argc, char** argv) {
  const int calls = argc > 1 ? std::atoi(argv[1]) : 300;
  const int connections = argc > 2 ? std::atoi(argv[2]) : 1000;
  SimClock clock;
  EventLoop loop(clock);
  int log_lines = 0;
  Log log = [&](Severity, std::string_view) { ++log_lines; };
  const uid_t door_uid = getuid();
  Lender lender(loop, door_uid, false, log);
  SoakModem* modem = nullptr;
  std::unique_ptr<BbsPeer> bbs;
  FrontendOptions options;
  options.lines = {"sim"};
  options.rings = 1;
  Frontend* self = nullptr;
  Frontend::Wiring wiring{[&](std::string&) -> std::unique_ptr<SerialLine> {
                            auto l = std::make_unique<SoakModem>(loop);
                            modem = l.get();
                            return l;
                          },
                          [&](std::string&) { return BbsPeer::pair(loop, bbs, agrees); }, log,
                          [&](std::string_view c) { return lender.challenge_seen(*self, c); }};
  Frontend frontend(loop, options, std::move(wiring));
  self = &frontend;
  lender.add_modem(frontend);
  std::string error;
  if (!frontend.start(error)) fail(error.c_str());
  auto wait = [&](const std::function<bool()>& done) {
    if (!loop.wait_for(done, loop.now_us() + 120 * kS)) fail("a step did not come");
  };

  int warm_fds = 0;
  size_t warm_heap = 0;
  for (int call = 1; call <= calls; ++call) {
    wait([&] { return frontend.state() == Frontend::State::kWaiting; });
    modem->ring();
    wait([&] { return frontend.state() == Frontend::State::kRelaying; });
    bbs->send("Welcome\r\n");
    // The door: it names itself, and its challenge comes back through the BBS's output.
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, fds) != 0) {
      fail("socketpair");
    }
    lender.accept(SocketStream::adopt(loop, fds[0]), Borrower{door_uid, 4242});
    std::unique_ptr<Rfc2217Line> door = Rfc2217Line::over(
        SocketStream::adopt(loop, fds[1]), "the front end", "tarvance " TARVANCE_VERSION);
    BbsPeer* session = bbs.get();
    door->set_on_server_signature([session](std::string_view text) {
      if (text.starts_with(lending::kChallenge)) {
        session->send(lending::challenge_string(text.substr(lending::kChallenge.size())));
      }
    });
    wait([&] { return door->modem_lines_reported(); });
    door->send_bytes({reinterpret_cast<const uint8_t*>("Are you ready?\r\n"), 16});
    loop.run_until(loop.now_us() + kS);
    door.reset();
    wait([&] { return frontend.state() == Frontend::State::kRelaying; });
    bbs->stream().end(false);
    wait([&] { return frontend.state() == Frontend::State::kWaiting; });
    if (call == 10) {
      warm_fds = open_descriptors();
      warm_heap = heap_in_use();
    }
  }

  const std::string path = "/tmp/tarvance-soak-" + std::to_string(getpid());
  std::unique_ptr<SocketListener> listener = SocketListener::listen_local(loop, path, error);
  if (!listener) fail(error.c_str());
  int accepted = 0;
  listener->set_on_accept([&](std::unique_ptr<SocketStream> s) {
    uid_t uid;
    pid_t pid;
    if (!s->peer_process(uid, pid)) fail("no peer credentials");
    ++accepted;
    lender.accept(std::move(s), Borrower{accepted % 2 ? uid : 65534u, pid});
  });
  for (int i = 1; i <= connections; ++i) {
    std::unique_ptr<SocketStream> stream = SocketStream::connect_local(loop, path, error);
    if (!stream) fail(error.c_str());
    std::unique_ptr<Rfc2217Line> door =
        Rfc2217Line::over(std::move(stream), "the front end", "tarvance " TARVANCE_VERSION);
    wait([&] { return !door->connected(); });  // refused, or closed unanswered
  }
  listener.reset();
  unlink(path.c_str());
  loop.run_until(loop.now_us() + 70 * kS);  // the minute's count of the other user's, told
  wait([&] { return lender.waiting() == 0; });
  std::printf("calls=%d connections=%d fds=%d,%d heap=%zu,%zu log_lines=%d\n", calls, accepted,
              warm_fds, open_descriptors(), warm_heap, heap_in_use(), log_lines);
  return 0;
}
