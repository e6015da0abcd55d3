#pragma once
// The introduction: banner, explanation, the caller's confirmations, the screening and the
// dial-choice menu, up to the announced "< CLICK >".

namespace tarvance {

struct Visit;

void run_introduction(Visit& v);
/// Whether the caller's level is already at or above the level a verified caller gets: such a
/// caller is not called back.
bool caller_already_validated(const Visit& v);

}  // namespace tarvance
