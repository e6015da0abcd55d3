#pragma once
// The password challenge after the callback connects, and the success screen.

namespace tarvance {

struct Visit;

/// Greets the caller, asks the password three times at most, upgrades and ends the visit.
/// Never returns.
void password_challenge(Visit& v);
void show_success_screen(Visit& v);

}  // namespace tarvance
