#pragma once
// The introduction: banner, explanation, the caller's confirmations, the screening and the
// dial-choice menu, up to the announced "< CLICK >".

namespace tarvance {

struct Visit;

void run_introduction(Visit& v);

}  // namespace tarvance
