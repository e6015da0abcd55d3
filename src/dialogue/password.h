#pragma once
// The password challenge after the callback connects, and the success screen.

#include <cstdint>

namespace tarvance {

struct Visit;

/// Greets the caller, asks the password three times at most, upgrades and ends the visit.
/// Never returns.
void password_challenge(Visit& v);
void show_success_screen(Visit& v);
/// The ending of a verified visit: 210 after a long-distance callback, otherwise 205 when the
/// line is dropped after an upgrade, else 200.
uint8_t verified_reason(const Visit& v);

}  // namespace tarvance
