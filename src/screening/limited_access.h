#pragma once
// The step shared by every place that grants limited access because a callback is not
// possible: with limited access configured, the caller's bell, the sysop's explanation and the
// limited upgrade; otherwise the visit ends with the given reason.

#include <cstdint>

#include "visit/settings.h"

namespace tarvance {

struct Visit;

/// Whether the sysop has set up limited access (MA above 0) for callers who cannot be called
/// back.
inline bool limited_access_configured(const Settings& s) { return s.limited_level > 0; }

/// Never returns.
[[noreturn]] void grant_limited_access_or_end(Visit& v, int message_slot, uint8_t reason);

}  // namespace tarvance
