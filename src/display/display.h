#pragma once
// The local display's program-wide state: the video layer, the window manager and the two
// status fields.

namespace tarvance {

struct Display {};

}  // namespace tarvance
