#pragma once
// The path a visit would take for a caller, traced without a caller: from the bad-number list
// to the callback, limited access or the ending, with the numbers each choice of the dial menu
// would dial and the message slots each ending would say.

#include "control/check_report.h"

namespace tarvance {

struct Visit;

/// Adds to `path` the steps of a visit for the caller in v.door, with the settings, the lists
/// in v.data_dir and the message slots of `v`: each decided by the routine the visit decides
/// it with. Nothing is said, dialled or written; a list is read as the visit reads it.
void trace_visit_path(Visit& v, Fact& path);

}  // namespace tarvance
