#pragma once
// The dial-choice menu for a caller with a local number: the number as it is, with "1-", the
// full number with "1-", or quit. It also opens the sysop's caller panel and User Screen.

namespace tarvance {

struct Visit;

/// Returns after choice A, or after B or C when the callback can be made; every other outcome
/// ends the visit.
void dial_menu(Visit& v);

}  // namespace tarvance
