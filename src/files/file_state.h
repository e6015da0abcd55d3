#pragma once
// The files' program-wide state: the pending I/O result and the files that stay bound for the
// whole visit.

namespace tarvance {

struct FileState {};

}  // namespace tarvance
