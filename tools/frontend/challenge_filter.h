#pragma once
// The BBS's output for a caller, with the doors' challenges taken out: a door that asks for
// the line writes the front end's challenge into its caller's stream as an APC string (ESC _
// 32 hex digits ESC \, host/lending.h), and the host relays it here among the BBS's bytes. Each
// complete one is offered to the front end at its place in the stream and left out when it is
// one of the front end's; bytes that may be the start of one wait for the rest, and go on, in
// their order, as soon as they cannot be.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace tarvance::frontend {

class ChallengeFilter {
 public:
  /// How long bytes that may begin a challenge wait for the rest of it (the owner's timer:
  /// the front end releases them then).
  static constexpr int64_t kHoldMs = 1000;

  /// Takes the BBS's next bytes. `pass` gets, in order, the bytes that go on to the caller;
  /// `take` is offered the text of each complete challenge string at its place and tells
  /// whether it was the front end's (then left out) or not (then passed as it came).
  void filter(std::string_view bytes, const std::function<void(std::string_view)>& pass,
              const std::function<bool(std::string_view challenge)>& take);
  /// Whether bytes wait for the rest of a challenge.
  bool holding() const { return !held_.empty(); }
  /// The waiting bytes, given up on: they go on to the caller now.
  std::string release();
  /// Forgets the waiting bytes (the call is over).
  void clear() { held_.clear(); }

 private:
  std::string held_;
};

}  // namespace tarvance::frontend
