#pragma once
// Wiping memory that held a secret (the caller's password) before it is reused or freed, so
// that the secret cannot turn up later in a core file, a swap area or a dump of the process.

#include <string.h>

#include <cstddef>
#include <functional>

#include "text/text.h"

namespace tarvance {

/// Sets `n` bytes at `bytes` to zero. The compiler may not leave this out, as it may leave out a
/// memset of memory that is never read again.
inline void secret_wipe(void* bytes, size_t n) { explicit_bzero(bytes, n); }

/// Zeroes every byte of a container whose storage is not in one piece (a deque).
template <typename Container>
void secret_wipe_each(Container& bytes) {
  for (auto& b : bytes) secret_wipe(&b, sizeof b);
}

/// Empties `text` and zeroes all of its storage, not only its characters.
inline void secret_wipe(Text& text) {
  secret_wipe(text.data(), Text::kMaxLength);
  text.set_length(0);
}

/// Zeroes the stack below the caller's frame: the frames of the routines it has called lay
/// there, and their locals and temporaries (copies of a secret among them) stay behind when
/// they return. Covers kStackWipeBytes, more than the door's deepest calls use.
void secret_wipe_stack();
inline constexpr size_t kStackWipeBytes = 64 * 1024;

/// Runs `work` in frames of its own below the caller's, then wipes them (secret_wipe_stack),
/// however `work` ends: a secret that it copied into its locals, or that the routines it
/// called did, is not left on the stack.
void run_wiping_stack(const std::function<void()>& work);

/// Wipes a text when the scope it guards is left, however it is left: an ending of the program
/// unwinds through it too.
class WipeOnExit {
 public:
  explicit WipeOnExit(Text& text) : text_(text) {}
  ~WipeOnExit() { secret_wipe(text_); }
  WipeOnExit(const WipeOnExit&) = delete;
  WipeOnExit& operator=(const WipeOnExit&) = delete;

 private:
  Text& text_;
};

}  // namespace tarvance
