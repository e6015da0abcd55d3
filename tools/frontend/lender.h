#pragma once
// The front end's lending point: the doors that ask for a line on the lending socket, and which
// modem each is lent (host/lending.h has the way a door asks). Only the BBS's own user may ask:
// a connection from any other user is closed as it is accepted, before it is served, takes a
// place among the doors that wait or starts a timer of its own, and the log says so once a
// minute for each user, with how many more came. A door of the BBS's user names itself, is
// given a fresh challenge when a dial-up call waits for its door (refused at once when none
// does), and is lent the modem of the call whose BBS output carries that challenge; the door of
// a caller the front end does not relay never finds its challenge there, and is refused when
// kChallengeWaitMs have passed.

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/event_loop.h"
#include "host/rfc2217_server.h"
#include "host/socket_stream.h"
#include "tools/frontend/call_log.h"

namespace tarvance::frontend {

class Frontend;

class Lender {
 public:
  /// Doors of the BBS's user that may wait for an answer at once, so that a few that never
  /// show their challenge cannot keep the right one out.
  static constexpr size_t kMaxWaiting = 4;
  /// How long the log keeps quiet about another user after naming it.
  static constexpr int64_t kStrangerLogMs = 60000;

  /// Lends to doors of `door_uid`; with `any_door`, to the first that asks while the one modem
  /// relays a call, without a challenge. `make_challenge` gives a fresh one, or empty with the
  /// reason in its argument (the tests give their own).
  Lender(EventLoop& loop, uid_t door_uid, bool any_door, Log log,
         std::function<std::string(std::string& error)> make_challenge = nullptr);
  ~Lender();
  Lender(const Lender&) = delete;
  Lender& operator=(const Lender&) = delete;

  /// A modem whose calls doors may be lent.
  void add_modem(Frontend& modem) { modems_.push_back(&modem); }
  /// A connection accepted on the lending socket, from the process `peer` (empty: the kernel
  /// could not say, the connection gone before it was accepted; it is closed unlogged).
  void accept(std::unique_ptr<SocketStream> door, std::optional<Borrower> peer);
  /// A challenge string in the BBS's output for `modem`'s call: whether it was a door's.
  bool challenge_seen(Frontend& modem, std::string_view challenge);
  /// Doors waiting for an answer or for their challenge to be seen.
  size_t waiting() const { return doors_.size(); }

 private:
  struct Door {
    uint64_t id;
    Borrower who;
    std::unique_ptr<Rfc2217Server> server;
    std::string challenge;  // empty until given
    uint64_t timer = 0;
    bool refused = false;
  };
  struct Stranger {
    int64_t since_us;  // when the log last named it
    int64_t more = 0;  // connections since then
    pid_t last_pid = 0;
  };
  Door* door(uint64_t id);
  void named(uint64_t id);
  void lend_to(uint64_t id, Frontend& modem);
  void refuse(uint64_t id, std::string_view why);
  void stranger(const Borrower& who);
  void tell_strangers();
  void schedule_strangers();

  EventLoop& loop_;
  uid_t door_uid_;
  bool any_door_;
  Log log_;
  std::function<std::string(std::string&)> make_challenge_;
  std::vector<Frontend*> modems_;
  std::vector<Door> doors_;
  uint64_t next_id_ = 1;
  std::map<uid_t, Stranger> strangers_;
  uint64_t stranger_timer_ = 0;
  uint64_t defer_timer_ = 0;
  std::vector<uint64_t> finished_;  // doors whose connection closes at the next zero timer
};

/// A fresh challenge from the system's random source (getrandom): kChallengeDigits lower-case
/// hex digits; empty with the reason in `error` when the source fails.
std::string random_challenge(std::string& error);

}  // namespace tarvance::frontend
