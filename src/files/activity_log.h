#pragma once
// The activity log: event lines written to RNTemp.Log during the visit and merged into
// Tarvance.Log at exit.

#include "text/text.h"

namespace tarvance {

struct Visit;

/// The permanent log, in the data directory.
inline const Text kMainLog{"Tarvance.Log"};
/// The temporary log of the first node; other nodes number theirs.
inline const Text kTempLog{"RNTemp.Log"};

void open_temp_log(Visit& v);
void log_write_line(Visit& v, const Text& text);
void merge_logs(Visit& v);
/// Whether the temporary log was opened during this run.
bool temp_log_open(const Visit& v);
Text time_text(const Visit& v);
Text date_text(const Visit& v);

}  // namespace tarvance
