// Implementation details: each door of the BBS's user is served from its first byte by an RFC
// 2217 server held without a port, so that it can negotiate and name itself while every call
// goes on relayed, untouched; its SIGNATURE is answered with the challenge or the refusal, and
// one timer refuses it when kChallengeWaitMs have passed. The server goes to the modem of the
// call whose BBS output carries its challenge, its waiting commands and data with it. Whatever
// ends a door's connection runs from a zero timer, never inside the server's own callback.
// Another user's connections cost one entry per user in a small table and one shared timer,
// which tells at the end of each minute how many more were closed.

#include "tools/frontend/lender.h"

#include <sys/random.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "host/lending.h"
#include "tools/frontend/frontend.h"

namespace tarvance::frontend {

std::string random_challenge(std::string& error) {
  unsigned char bytes[lending::kChallengeDigits / 2];
  size_t got = 0;
  while (got < sizeof bytes) {
    ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error = std::string("getrandom: ") + std::strerror(errno);
      return "";
    }
    got += static_cast<size_t>(n);
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string challenge;
  for (unsigned char b : bytes) {
    challenge += kHex[b >> 4];
    challenge += kHex[b & 15];
  }
  return challenge;
}

Lender::Lender(EventLoop& loop, uid_t door_uid, bool any_door, Log log,
               std::function<std::string(std::string& error)> make_challenge)
    : loop_(loop),
      door_uid_(door_uid),
      any_door_(any_door),
      log_(std::move(log)),
      make_challenge_(make_challenge ? std::move(make_challenge) : random_challenge) {}

Lender::~Lender() {
  for (Door& d : doors_) {
    if (d.timer != 0) loop_.cancel_timer(d.timer);
  }
  for (uint64_t t : {stranger_timer_, defer_timer_}) {
    if (t != 0) loop_.cancel_timer(t);
  }
}

Lender::Door* Lender::door(uint64_t id) {
  auto it = std::find_if(doors_.begin(), doors_.end(), [id](const Door& d) { return d.id == id; });
  return it == doors_.end() ? nullptr : &*it;
}

void Lender::accept(std::unique_ptr<SocketStream> stream, std::optional<Borrower> peer) {
  if (!peer) return;  // gone before it was accepted: nobody to tell
  if (peer->uid != door_uid_) {
    stranger(*peer);
    return;  // its connection closes here
  }
  const uint64_t id = next_id_++;
  std::unique_ptr<Rfc2217Server> server =
      Rfc2217Server::held(std::move(stream), "tarvance-frontend", [this, id] {
        if (Door* d = door(id); d != nullptr && !d->refused) {
          refuse(id, "it left before its challenge was seen");
        }
      });
  server->set_on_signature([this, id](std::string_view) { named(id); });
  doors_.push_back(Door{id, *peer, std::move(server), "", 0, false});
  if (doors_.size() > kMaxWaiting) {
    refuse(id, "too many doors are asking for a line");
    return;
  }
  doors_.back().timer =
      loop_.add_timer(loop_.now_us() + lending::kChallengeWaitMs * 1000, [this, id] {
        door(id)->timer = 0;
        refuse(id, lending::kChallengeNotSeen);
      });
}

void Lender::named(uint64_t id) {
  Door* d = door(id);
  if (d == nullptr || d->refused || !d->challenge.empty()) return;  // answered already
  auto waiting_call =
      std::find_if(modems_.begin(), modems_.end(), [](const Frontend* m) { return m->can_lend(); });
  if (waiting_call == modems_.end()) {
    refuse(id, lending::kNoCallIsUp);
    return;
  }
  if (any_door_) {
    // One modem, whose call's door is whichever asks.
    lend_to(id, **waiting_call);
    return;
  }
  std::string error;
  std::string challenge = make_challenge_(error);
  if (challenge.empty()) {
    refuse(id, "no challenge could be made (" + error + ")");
    return;
  }
  d->challenge = challenge;
  d->server->send_signature(std::string(lending::kChallenge) + challenge);
}

bool Lender::challenge_seen(Frontend& modem, std::string_view challenge) {
  auto it = std::find_if(doors_.begin(), doors_.end(), [&](const Door& d) {
    return !d.refused && !d.challenge.empty() && d.challenge == challenge;
  });
  if (it == doors_.end()) return false;
  if (!modem.can_lend()) {
    refuse(it->id, modem.state() == Frontend::State::kLent ? "another door has the line"
                                                           : lending::kNoCallIsUp);
  } else {
    lend_to(it->id, modem);
  }
  return true;
}

void Lender::lend_to(uint64_t id, Frontend& modem) {
  Door* d = door(id);
  if (d->timer != 0) loop_.cancel_timer(d->timer);
  std::unique_ptr<Rfc2217Server> server = std::move(d->server);
  Borrower who = d->who;
  std::erase_if(doors_, [id](const Door& k) { return k.id == id; });
  modem.lend(std::move(server), who);
}

void Lender::refuse(uint64_t id, std::string_view why) {
  Door* d = door(id);
  if (d == nullptr || d->refused) return;
  d->refused = true;
  if (d->timer != 0) loop_.cancel_timer(d->timer);
  d->timer = 0;
  d->server->send_signature(std::string(lending::kRefused).append(why));
  log_(Severity::kNotice,
       "a door (" + borrower_text(d->who) + ") was refused the line: " + std::string(why));
  // Its connection closes, the refusal sent first, once its server is out of the call that
  // brought the refusal.
  finished_.push_back(id);
  if (defer_timer_ != 0) return;
  defer_timer_ = loop_.add_timer(loop_.now_us(), [this] {
    defer_timer_ = 0;
    std::vector<uint64_t> ids;
    ids.swap(finished_);
    std::erase_if(doors_, [&](const Door& k) {
      return std::find(ids.begin(), ids.end(), k.id) != ids.end();
    });
  });
}

// --- Other users.

void Lender::stranger(const Borrower& who) {
  const int64_t now = loop_.now_us();
  auto [it, fresh] = strangers_.try_emplace(who.uid, Stranger{now});
  if (!fresh) {
    ++it->second.more;
    it->second.last_pid = who.pid;
    return;  // told at the end of its minute
  }
  log_(Severity::kWarning, "uid " + std::to_string(who.uid) + " (pid " + std::to_string(who.pid) +
                               ") is not the BBS's user (uid " + std::to_string(door_uid_) +
                               "): its connection to the lending socket was closed");
  schedule_strangers();
}

void Lender::schedule_strangers() {
  if (stranger_timer_ != 0 || strangers_.empty()) return;
  int64_t first = kForever;
  for (const auto& [uid, s] : strangers_) first = std::min(first, s.since_us);
  stranger_timer_ = loop_.add_timer(first + kStrangerLogMs * 1000, [this] {
    stranger_timer_ = 0;
    tell_strangers();
  });
}

void Lender::tell_strangers() {
  const int64_t now = loop_.now_us();
  for (auto it = strangers_.begin(); it != strangers_.end();) {
    Stranger& s = it->second;
    if (now - s.since_us < kStrangerLogMs * 1000) {
      ++it;
    } else if (s.more == 0) {
      it = strangers_.erase(it);
    } else {
      log_(Severity::kWarning, "uid " + std::to_string(it->first) + ": " + std::to_string(s.more) +
                                   " more connections to the lending socket were closed in the "
                                   "last minute (the last from pid " +
                                   std::to_string(s.last_pid) + ")");
      s = Stranger{now};  // and the next minute's are counted again
      ++it;
    }
  }
  schedule_strangers();
}

}  // namespace tarvance::frontend
