#pragma once
// How a door borrows the modem of a dial-up caller from tarvance-frontend, the front end that
// owns the modems of a BBS whose callers come over TCP only. The front end lends only to the
// door of that caller, and only to the BBS's own user, so the way is this:
//
//  1. The door connects to the front end's lending socket, a local stream socket that only
//     the BBS's group may open (TARVANCE_COMn=rfc2217+unix:PATH), and speaks RFC 2217 on it,
//     naming itself with a SIGNATURE. The front end checks the peer's user at once.
//  2. The front end answers with a SIGNATURE of its own: "tarvance-frontend challenge " and a
//     fresh random challenge, or "tarvance-frontend refused: " and its reason.
//  3. The door writes the challenge, framed as an APC string (ESC _ challenge ESC \, which
//     terminals ignore), to the caller's stream its host gave it (TARVANCE_SESSION_SOCKET).
//  4. The host relays it to the caller; the front end, which relays every dial-up caller's
//     session, finds it in what the BBS sends one of its calls, takes it out, and lends the
//     door that call's modem: it reports the modem's lines from then on, and the door drives
//     the line. A door whose challenge it does not see within 5 seconds is refused.
// A refusal is the front end's last word: it closes the connection after it.

#include <memory>
#include <string>
#include <string_view>

namespace tarvance {

class EventLoop;
class SerialLine;

/// Why a lending front end did not lend the line, in the kinds a door acts on.
enum class LineRefusal {
  kNone,              // not refused (lent, or the line failed another way)
  kNoCall,            // "no call is up": no dial-up call is waiting for its door
  kChallengeNotSeen,  // "challenge not seen": the door is not a relayed caller's
  kOther,             // refused for another reason (another door has the line, ...)
};

namespace lending {

/// The lending socket's path when the front end is given none.
inline constexpr const char* kDefaultSocket = "/run/tarvance/frontend";
/// The front end's SIGNATURE words, each followed by the challenge or the reason.
inline constexpr std::string_view kChallenge = "tarvance-frontend challenge ";
inline constexpr std::string_view kRefused = "tarvance-frontend refused: ";
/// A challenge: this many lower-case hexadecimal digits.
inline constexpr size_t kChallengeDigits = 32;
/// The reasons a door's code may act on (LineRefusal::kNoCall, kChallengeNotSeen).
inline constexpr std::string_view kNoCallIsUp = "no call is up";
inline constexpr std::string_view kChallengeNotSeen = "challenge not seen";
/// How long the front end looks for a door's challenge.
inline constexpr int64_t kChallengeWaitMs = 5000;
/// How long a door waits for the front end's last word, the challenge's wait included.
inline constexpr int64_t kAnswerWaitMs = 15000;

/// Whether `text` is a challenge as the front end makes them.
bool is_challenge(std::string_view text);
/// The challenge framed for the caller's stream: ESC _ challenge ESC backslash.
std::string challenge_string(std::string_view challenge);
/// The kind of a refusal's reason.
LineRefusal refusal_kind(std::string_view reason);

}  // namespace lending

/// Borrows the line from the front end whose lending socket is at `path`, writing its
/// challenge to the caller's stream `session_fd` (-1: the door has none, and the first
/// challenge ends the try), and waits in the event loop for the front end's last word. Gives
/// the line once it is lent. Null otherwise, with the reason in `error` ("the front end refused
/// the line: no call is up") and its kind in `refusal`.
std::unique_ptr<SerialLine> borrow_line(EventLoop& loop, const std::string& path, int session_fd,
                                        std::string& error, LineRefusal& refusal);

}  // namespace tarvance
