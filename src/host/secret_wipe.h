#pragma once
// Wiping memory that held a secret (the caller's password) before it is reused or freed, so
// that the secret cannot turn up later in a core file, a swap area or a dump of the process.

#include <string.h>

#include <cstddef>

#include "text/text.h"

namespace tarvance {

/// Sets `n` bytes at `bytes` to zero. The compiler may not leave this out, as it may leave out a
/// memset of memory that is never read again.
inline void secret_wipe(void* bytes, size_t n) { explicit_bzero(bytes, n); }

/// Empties `text` and zeroes all of its storage, not only its characters.
inline void secret_wipe(Text& text) {
  secret_wipe(text.data(), Text::kMaxLength);
  text.set_length(0);
}

}  // namespace tarvance
